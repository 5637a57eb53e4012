#pragma once

#include <QString>

class TForm1;
class TScanForm;

// What assistive technologies (a screen reader, through AT-SPI on Linux) learn about the windows
// beyond what Qt tells them by itself. The three windows are frames named by their captions;
// each set window's picture is an image whose description follows the view; the zoom read-out
// says in its description while a new picture is under way (when it is not gray but red, or the
// view still waits for its picture); the colour window's sliders are named by the labels beside
// them and describe their values as the values sent (gamma 0.5 to 1.5, hue factor 10 to 300).
// Nothing here changes a caption, a text on screen or the windows' behaviour.

// Call at the end of each window's construction.
void MakeAccessible(TScanForm& form);
void MakeAccessible(TForm1& form);

// The picture's accessible name: which set it shows.
QString PictureName(const TScanForm& form);
// The picture's accessible description: for the Julia window its constant, then the plane point
// at the centre of the window and the zoom [client px / plane unit], e.g.
// "定数 c = -0.75 + 0i、中心 -0.031 - 0.016i、倍率 128". The centre has as many decimals as
// resolve one client pixel.
QString PictureDescription(const TScanForm& form);
// The zoom read-out's accessible description: kComputingDescription while a new picture is
// being computed, empty otherwise.
QString ZoomReadoutDescription(const TScanForm& form);
inline const QString kComputingDescription = QStringLiteral("計算中");

// The sliders' value descriptions, e.g. "ガンマ 0.7（0.5～1.5）" and "色相係数 90（10～300）".
QString GammaDescription(int position);
QString HueDescription(int position);
