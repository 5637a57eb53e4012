#pragma once

#include <QByteArray>
#include <QString>
#include <string>

// Choosing the windowing platform and opening the display without Qt's abort.

// The platform list the program asks Qt for when neither QT_QPA_PLATFORM nor -platform names
// one: X11 first wherever an X server is reachable (under a Wayland session that is XWayland),
// since only there do the windows land at their designed positions and the colour window stay
// above through the window manager; native Wayland when it is the only display. Empty when
// neither DISPLAY nor WAYLAND_DISPLAY is set.
QByteArray DefaultPlatform(const QByteArray& display, const QByteArray& waylandDisplay);

// The one line said when the display cannot be opened, from the first message Qt gave about
// it (empty if none).
std::string DisplayFailureLine(const QString& firstMessage);

// While alive, holds back Qt's messages; a fatal one (no platform plugin could be started)
// prints DisplayFailureLine to stderr and ends the process with status 1 instead of aborting.
// On destruction the held messages are passed on as they came.
class DisplayOpeningGuard {
 public:
  DisplayOpeningGuard();
  ~DisplayOpeningGuard();
  DisplayOpeningGuard(const DisplayOpeningGuard&) = delete;
  DisplayOpeningGuard& operator=(const DisplayOpeningGuard&) = delete;
};
