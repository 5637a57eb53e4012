#pragma once

#include <QString>
#include <functional>
#include <initializer_list>

class QLabel;
class QSlider;
class QWidget;

// What assistive technologies (a screen reader, through AT-SPI on Linux) learn about the windows
// beyond what Qt tells them by itself. The three windows are frames named by their captions;
// each set window's picture is an image whose description follows the view; the zoom read-out
// says in its description while a new picture is under way; the colour window's sliders are
// named by the labels beside them and describe their values as the values sent (gamma 0.5 to
// 1.5, hue factor 10 to 300). Nothing here changes a caption, a text on screen or the windows'
// behaviour. The windows hand over what they describe when they are made: this layer knows no
// window class.

// The view a set window's picture shows, as its description gives it.
struct PictureView {
  double scale = 1.0;  // [client px / plane unit]
  int offsetX = 0;     // [scaled px] of the client top-left corner
  int offsetY = 0;
  int width = 0;  // [client px]
  int height = 0;
  bool hasConstant = false;  // a Julia picture, of the constant cx + i cy
  double cx = 0.0;
  double cy = 0.0;
};

// A set window as assistive technologies see it. The functions are asked whenever a description
// is needed, so that it is never stale.
struct AccessibleSetWindow {
  QWidget* window = nullptr;
  QWidget* picture = nullptr;
  QWidget* zoomReadout = nullptr;
  QString pictureName;
  std::function<PictureView()> view;
  std::function<bool()> computing;  // true while a new picture is under way
};

// A slider named by its label, whose description gives the value of a position.
struct AccessibleSlider {
  QLabel* label = nullptr;
  QSlider* slider = nullptr;
  std::function<QString(int)> describe;
};

// Call at the end of each window's construction. Interfaces Qt made for these widgets earlier
// (some Qt versions ask for them while a window is being built) are made anew.
void MakeAccessible(const AccessibleSetWindow& described);
void MakeAccessible(QWidget* window, std::initializer_list<AccessibleSlider> sliders);

// The picture's accessible description: for a Julia picture its constant, then the plane point
// at the centre of the window and the zoom [client px / plane unit], e.g.
// "定数 c = -0.75 + 0i、中心 -0.031 - 0.016i、倍率 128". The centre has as many decimals as
// resolve one client pixel.
QString PictureDescription(const PictureView& view);
// The zoom read-out's accessible description: kComputingDescription while a new picture is
// being computed, empty otherwise.
QString ZoomReadoutDescription(bool computing);
inline const QString kComputingDescription = QStringLiteral("計算中");

// The sliders' value descriptions, e.g. "ガンマ 0.7（0.5～1.5）" and "色相係数 90（10～300）".
QString GammaDescription(double gamma);
QString HueDescription(int factor);
