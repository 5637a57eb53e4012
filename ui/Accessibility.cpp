#include "Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QLabel>
#include <QSlider>
#include <QWidget>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "CJuliaPainter.h"
#include "ColorTune.h"
#include "NumberConversion.h"
#include "ScanForm.h"
#include "TCanvas.h"
#include "TColor.h"
#include "UnitJuliaScan.h"

namespace {

// The picture of a set window: an image (AT-SPI "image") rather than a blank filler. Its name
// and description are read from the window whenever asked, so they are never stale.
class PictureAccessible : public QAccessibleWidget {
 public:
  explicit PictureAccessible(TImage* image) : QAccessibleWidget(image, QAccessible::Graphic) {}

  QString text(QAccessible::Text t) const override {
    const auto* form = dynamic_cast<const TScanForm*>(widget()->window());
    if (form != nullptr && form->Image1 == widget()) {
      if (t == QAccessible::Name) return PictureName(*form);
      if (t == QAccessible::Description) return PictureDescription(*form);
    }
    return QAccessibleWidget::text(t);
  }
};

// Qt describes a top-level QWidget as a client area (AT-SPI "filler"); ours are windows
// ("frame"), named by their captions.
QAccessibleInterface* Factory(const QString& className, QObject* object) {
  // The windows and the picture declare no meta-object of their own: they reach here as QWidget.
  if (className != QLatin1String("QWidget") || !object->isWidgetType()) return nullptr;
  auto* widget = static_cast<QWidget*>(object);
  if (auto* image = dynamic_cast<TImage*>(widget)) return new PictureAccessible(image);
  if (widget->isWindow() &&
      (dynamic_cast<TScanForm*>(widget) != nullptr || dynamic_cast<TForm1*>(widget) != nullptr)) {
    return new QAccessibleWidget(widget, QAccessible::Window);
  }
  return nullptr;
}

// Once the application object exists (it forgets factories installed before it) and before any
// window is shown, when Qt first asks for the windows' interfaces and keeps them.
void InstallFactory() {
  static const bool installed = [] {
    QAccessible::installFactory(Factory);
    return true;
  }();
  (void)installed;
}

// Tells assistive technologies when the picture's description changes and keeps the zoom
// read-out's description in step with the computing state. Watches the picture's paints (every
// change of the view ends in one) and the read-out's colour changes.
class ScanFormWatcher : public QObject {
 public:
  explicit ScanFormWatcher(TScanForm& watched) : QObject(&watched), form(watched) {
    form.Image1->installEventFilter(this);
    form.Panel1->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint || event->type() == QEvent::PaletteChange) Update();
    return false;
  }

 private:
  void Update() {
    // A few numbers formatted per paint: next to the paint itself, nothing worth skipping
    // while no assistive technology listens (Qt then drops the events).
    const QString description = PictureDescription(form);
    if (description != lastDescription) {
      lastDescription = description;
      QAccessibleEvent changed(form.Image1, QAccessible::DescriptionChanged);
      QAccessible::updateAccessibility(&changed);
    }
    const QString readout = ZoomReadoutDescription(form);
    if (form.Panel1->accessibleDescription() != readout) {
      form.Panel1->setAccessibleDescription(readout);  // tells listeners itself
    }
  }

  TScanForm& form;
  QString lastDescription;
};

QString Format(const char* format, double value) {
  return QString::fromStdString(FormatC(format, value));
}

// "a + bi" with `decimals` decimals; never "-0".
QString Complex(double re, double im, int decimals) {
  const std::string precision = "%." + std::to_string(decimals) + "f";
  QString reText = Format(precision.c_str(), re);
  const QString imText = Format(precision.c_str(), std::fabs(im));
  const QString zero = Format(precision.c_str(), 0.0);
  if (reText == QLatin1Char('-') + zero) reText = zero;
  const bool negative = im < 0 && imText != zero;
  return reText + (negative ? QStringLiteral(" - ") : QStringLiteral(" + ")) + imText +
         QLatin1Char('i');
}

}  // namespace

void MakeAccessible(TScanForm& form) {
  InstallFactory();
  new ScanFormWatcher(form);
}

void MakeAccessible(TForm1& form) {
  InstallFactory();
  // The labels name the sliders (and stand in AT-SPI's labelled-by relation); their captions
  // have no mnemonic, so no key is bound by this.
  form.Label1->setBuddy(form.TrackBar1);
  form.Label2->setBuddy(form.TrackBar2);
  auto describe = [&form] {
    form.TrackBar1->setAccessibleDescription(GammaDescription(form.TrackBar1->value()));
    form.TrackBar2->setAccessibleDescription(HueDescription(form.TrackBar2->value()));
  };
  describe();
  QObject::connect(form.TrackBar1, &QSlider::valueChanged, &form, describe);
  QObject::connect(form.TrackBar2, &QSlider::valueChanged, &form, describe);
}

QString PictureName(const TScanForm& form) {
  return dynamic_cast<const TFormJuliaScan*>(&form) != nullptr ? QStringLiteral("ジュリア集合の図")
                                                              : QStringLiteral("マンデルブロ集合の図");
}

QString PictureDescription(const TScanForm& form) {
  // Decimals that resolve one client pixel: 3 at the start (128 px per unit), 6 at the limit.
  const int decimals = std::max(0, static_cast<int>(std::ceil(std::log10(form.scale))));
  const double r = 1.0 / form.scale;
  const double centreX = (form.width() / 2.0 + form.offsetX) * r;  // [plane]
  const double centreY = (form.height() / 2.0 + form.offsetY) * r;
  QString text;
  if (dynamic_cast<const TFormJuliaScan*>(&form) != nullptr) {
    if (const auto* julia = dynamic_cast<const CJuliaPainter*>(form.painter)) {
      const JuliaCanvas& canvas = julia->juliaCanvases[0];
      // The constant is a clicked plane point: to the pixel of the Mandelbrot window's view
      // at the time, which is not known here; %.6g keeps every digit a click gives at 128.
      text = QStringLiteral("定数 c = ") + Format("%.6g", canvas.cx + 0.0) +
             (canvas.cy < 0 ? QStringLiteral(" - ") : QStringLiteral(" + ")) +
             Format("%.6g", std::fabs(canvas.cy)) + QStringLiteral("i、");
    }
  }
  return text + QStringLiteral("中心 ") + Complex(centreX, centreY, decimals) +
         QStringLiteral("、倍率 ") + Format("%.0f", form.scale);
}

QString ZoomReadoutDescription(const TScanForm& form) {
  const bool computing =
      form.dirty || form.Panel1->palette().color(QPalette::Window) == ToQColor(clRed);
  return computing ? kComputingDescription : QString();
}

QString GammaDescription(int position) {
  return QStringLiteral("ガンマ ") + Format("%.1f", TForm1::GammaOfPosition(position)) +
         QStringLiteral("（0.5～1.5）");
}

QString HueDescription(int position) {
  return QStringLiteral("色相係数 ") + QString::number(position) + QStringLiteral("（10～300）");
}
