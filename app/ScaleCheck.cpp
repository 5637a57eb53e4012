/*
 * Judges Qt's scaling in two stages: ScaleFactorMistake needs only the variable's text, so main
 * can call it before the application object exists, while LargestScreenRatio reads that object's
 * screens and CurrentRatioSource its platform name, both for the memory plan.
 */
#include "app/ScaleCheck.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtGlobal>
#include <algorithm>
#include <cmath>

std::string ScaleFactorMistake(const QByteArray& scaleFactor) {
  bool number = false;
  const double value = scaleFactor.trimmed().toDouble(&number);
  const QByteArray word = scaleFactor.trimmed().toLower();
  // Qt reads "nan" and "inf" as numbers too.
  const bool notFinite = word == "nan" || word == "inf" || word == "+inf" || word == "-inf" ||
                         word == "infinity" || word == "-infinity";
  // "1.5" passes, and so do "abc" and empty text, which do not parse; "0" and "-2" parse but fail
  // value > 0, and "inf" is caught by its word.
  if (!notFinite && (!number || (std::isfinite(value) && value > 0))) return {};
  return "mandelscan: QT_SCALE_FACTOR is '" + scaleFactor.toStdString() +
         "', not a finite number above zero\n";
}

std::string RatioSource(const QByteArray& scaleFactor, const QByteArray& screenScaleFactors,
                        const QByteArray& fontDpi, const QString& platformName) {
  // A variable set to empty text counts as unset, and the next one is tried.
  if (!scaleFactor.isEmpty()) return "QT_SCALE_FACTOR=" + scaleFactor.toStdString();
  if (!screenScaleFactors.isEmpty())
    return "QT_SCREEN_SCALE_FACTORS=" + screenScaleFactors.toStdString();
  if (!fontDpi.isEmpty()) return "QT_FONT_DPI=" + fontDpi.toStdString();
  if (platformName == QLatin1String("xcb")) return "the X resource Xft.dpi";
  return "the desktop's scale";
}

double LargestScreenRatio() {
  double largest = 1.0;
  bool any = false;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const double ratio = screen->devicePixelRatio();
    // One that is no usable ratio at all is the answer, so that it is refused, not outweighed.
    if (!(std::isfinite(ratio) && ratio > 0)) return ratio;
    // The first screen replaces the initial 1.0 even when smaller: a lone screen at 0.75 gives
    // 0.75, not 1.
    if (!any || ratio > largest) largest = ratio;
    any = true;
  }
  return largest;
}

std::string CurrentRatioSource() {
  return RatioSource(qgetenv("QT_SCALE_FACTOR"), qgetenv("QT_SCREEN_SCALE_FACTORS"),
                     qgetenv("QT_FONT_DPI"), QGuiApplication::platformName());
}
