#include "ui/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QSlider>
#include <QWidget>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <string>

#include "painters/NumberConversion.h"

namespace {

// The widgets handed over by the windows: the windows themselves, and the pictures with what
// describes them. An entry goes with its widget.
QSet<const QObject*>& Windows() {
  static QSet<const QObject*> windows;
  return windows;
}
QHash<const QObject*, AccessibleSetWindow>& Pictures() {
  static QHash<const QObject*, AccessibleSetWindow> pictures;
  return pictures;
}

// The picture of a set window: an image (AT-SPI "image") rather than a blank filler. Its name
// and description are asked of the window whenever needed, so they are never stale.
class PictureAccessible : public QAccessibleWidget {
 public:
  explicit PictureAccessible(QWidget* picture) : QAccessibleWidget(picture, QAccessible::Graphic) {}

  QString text(QAccessible::Text t) const override {
    const auto it = Pictures().constFind(widget());
    if (it != Pictures().cend()) {
      if (t == QAccessible::Name) return it->pictureName;
      if (t == QAccessible::Description) return PictureDescription(it->view());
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
  if (Pictures().contains(widget)) return new PictureAccessible(widget);
  if (widget->isWindow() && Windows().contains(widget)) {
    return new QAccessibleWidget(widget, QAccessible::Window);
  }
  return nullptr;
}

// Once the application object exists (it forgets factories installed before it) and before any
// window is shown.
void InstallFactory() {
  static const bool installed = [] {
    QAccessible::installFactory(Factory);
    return true;
  }();
  (void)installed;
}

// An interface Qt made for the widget before it was handed over has Qt's default role: made
// anew, it comes from the factory.
void RenewInterface(QWidget* widget, QAccessible::Role role) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
  if (iface != nullptr && iface->role() != role) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
  }
}

// Tells assistive technologies when the picture's description changes and keeps the zoom
// read-out's description in step with the computing state. Watches the picture's paints (every
// change of the view ends in one) and the read-out's colour changes.
class SetWindowWatcher : public QObject {
 public:
  explicit SetWindowWatcher(const AccessibleSetWindow& watched)
      : QObject(watched.window), described(watched) {
    described.picture->installEventFilter(this);
    described.zoomReadout->installEventFilter(this);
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
    const QString description = PictureDescription(described.view());
    if (description != lastDescription) {
      lastDescription = description;
      QAccessibleEvent changed(described.picture, QAccessible::DescriptionChanged);
      QAccessible::updateAccessibility(&changed);
    }
    const QString readout = ZoomReadoutDescription(described.computing());
    if (described.zoomReadout->accessibleDescription() != readout) {
      described.zoomReadout->setAccessibleDescription(readout);  // tells listeners itself
    }
  }

  AccessibleSetWindow described;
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

void MakeAccessible(const AccessibleSetWindow& described) {
  InstallFactory();
  Windows().insert(described.window);
  Pictures().insert(described.picture, described);
  QObject::connect(described.window, &QObject::destroyed,
                   [window = described.window] { Windows().remove(window); });
  QObject::connect(described.picture, &QObject::destroyed,
                   [picture = described.picture] { Pictures().remove(picture); });
  RenewInterface(described.window, QAccessible::Window);
  RenewInterface(described.picture, QAccessible::Graphic);
  new SetWindowWatcher(described);
}

void MakeAccessible(QWidget* window, std::initializer_list<AccessibleSlider> sliders) {
  InstallFactory();
  Windows().insert(window);
  QObject::connect(window, &QObject::destroyed, [window] { Windows().remove(window); });
  RenewInterface(window, QAccessible::Window);
  for (const AccessibleSlider& s : sliders) {
    // The label names the slider (and stands in AT-SPI's labelled-by relation); its caption
    // has no mnemonic, so no key is bound by this.
    s.label->setBuddy(s.slider);
    auto describe = [slider = s.slider, text = s.describe] {
      slider->setAccessibleDescription(text(slider->value()));
    };
    describe();
    QObject::connect(s.slider, &QSlider::valueChanged, window, describe);
  }
}

QString PictureDescription(const PictureView& view) {
  // Decimals that resolve one client pixel: 3 at the start (128 px per unit), 6 at the limit.
  const int decimals = std::max(0, static_cast<int>(std::ceil(std::log10(view.scale))));
  const double r = 1.0 / view.scale;
  const double centreX = (view.width / 2.0 + view.offsetX) * r;  // [plane]
  const double centreY = (view.height / 2.0 + view.offsetY) * r;
  QString text;
  if (view.hasConstant) {
    // The constant is a clicked plane point: to the pixel of the Mandelbrot window's view at
    // the time, which is not known here; %.6g keeps every digit a click gives at 128.
    text = QStringLiteral("定数 c = ") + Format("%.6g", view.cx + 0.0) +
           (view.cy < 0 ? QStringLiteral(" - ") : QStringLiteral(" + ")) +
           Format("%.6g", std::fabs(view.cy)) + QStringLiteral("i、");
  }
  return text + QStringLiteral("中心 ") + Complex(centreX, centreY, decimals) +
         QStringLiteral("、倍率 ") + Format("%.0f", view.scale);
}

QString ZoomReadoutDescription(bool computing) {
  return computing ? kComputingDescription : QString();
}

QString GammaDescription(double gamma) {
  return QStringLiteral("ガンマ ") + Format("%.1f", gamma) + QStringLiteral("（0.5～1.5）");
}

QString HueDescription(int factor) {
  return QStringLiteral("色相係数 ") + QString::number(factor) + QStringLiteral("（10～300）");
}
