#pragma once

#include <QByteArray>
#include <QString>
#include <string>

// A QT_SCALE_FACTOR that reads as a number but not one above zero that is finite: Qt would take
// it and leave the program with no window, or with pictures of a negative size. The line for
// standard error ("mandelscan: QT_SCALE_FACTOR ..."), or empty. Text that is no number at all is
// left to Qt, which ignores it.
std::string ScaleFactorMistake(const QByteArray& scaleFactor);

// What sets the screens' device pixel ratio, for the line that refuses it: the first of the
// scaling variables that is set, with its value ("QT_SCALE_FACTOR=20"), else the X resource
// Xft.dpi on X11, else the desktop's scale.
std::string RatioSource(const QByteArray& scaleFactor, const QByteArray& screenScaleFactors,
                        const QByteArray& fontDpi, const QString& platformName);

// The largest device pixel ratio over the screens there are (1 without any), and RatioSource for
// the current environment; for the application object's screens.
double LargestScreenRatio();
std::string CurrentRatioSource();
