#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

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

// The command line given to the application object: the program's own arguments, followed by
// "-platform" and `platform` when that is not empty. The choice so reaches Qt alone, not the
// environment that every program started later would inherit. Qt keeps pointers into the
// arguments: this must outlive the application object.
class QtArguments {
 public:
  QtArguments(int argc, char** argv, const QByteArray& platform);
  QtArguments(const QtArguments&) = delete;
  QtArguments& operator=(const QtArguments&) = delete;

  // What QApplication's constructor takes; it removes the arguments it acts on.
  int& Count() { return count; }
  char** Values() { return pointers.data(); }

 private:
  std::vector<QByteArray> strings;
  std::vector<char*> pointers;  // into strings, then a null pointer
  int count = 0;
};

// While alive, holds back Qt's messages, from whichever thread they come. A fatal message
// about the platform (none could be started) prints DisplayFailureLine to stderr, with the first
// warning held that is not one of Qt's notices about other matters (the locale), and ends the
// process with status 1 instead of aborting; any other fatal message is passed on after the
// held ones, and Qt aborts as usual. On destruction the held messages are passed on as they
// came.
class DisplayOpeningGuard {
 public:
  DisplayOpeningGuard();
  ~DisplayOpeningGuard();
  DisplayOpeningGuard(const DisplayOpeningGuard&) = delete;
  DisplayOpeningGuard& operator=(const DisplayOpeningGuard&) = delete;
};
