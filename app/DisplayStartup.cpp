#include "app/DisplayStartup.h"

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

QByteArray DefaultPlatform(const QByteArray& display, const QByteArray& waylandDisplay) {
  if (!display.isEmpty()) {
    // Should the X server be gone, Qt goes on to the next entry.
    return waylandDisplay.isEmpty() ? QByteArray("xcb") : QByteArray("xcb;wayland");
  }
  if (!waylandDisplay.isEmpty()) return QByteArray("wayland");
  return {};
}

std::string DisplayFailureLine(const QString& firstMessage) {
  std::string line = "mandelscan: cannot open a display";
  const QString reason = firstMessage.section(QLatin1Char('\n'), 0, 0).trimmed();
  if (!reason.isEmpty()) line += " (" + reason.toStdString() + ")";
  return line + "\n";
}

QtArguments::QtArguments(int argc, char** argv, const QByteArray& platform) {
  for (int i = 0; i < argc; ++i) strings.emplace_back(argv[i]);
  if (!platform.isEmpty()) {
    strings.emplace_back("-platform");
    strings.push_back(platform);
  }
  for (QByteArray& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  count = static_cast<int>(strings.size());
}

namespace {

struct HeldMessage {
  QtMsgType type;
  const char* file;  // the context's strings are static
  int line;
  const char* function;
  const char* category;
  QString text;
};

// Qt may log from its X connection thread while the application object is being built, so the
// handler can run on several threads at once.
std::mutex heldMutex;
std::vector<HeldMessage>* held = nullptr;  // null while no guard holds messages back
QtMessageHandler previousHandler = nullptr;

void PassOn(const HeldMessage& m) {
  const QMessageLogContext context(m.file, m.line, m.function, m.category);
  previousHandler(m.type, context, m.text);
}

// Qt's last word when no platform could be started: about the display, unlike any other fatal
// message (an allocation that failed, a broken invariant).
bool IsAboutThePlatform(const QString& fatalText) {
  return fatalText.contains(QLatin1String("platform plugin"), Qt::CaseInsensitive);
}

// Notices Qt gives before it tries any display, whatever the display: not the reason a display
// could not be opened. Qt 6.8 tells of a locale that is not UTF-8 (it goes on in C.UTF-8); Qt
// reports a missing or unusable runtime directory, which the Wayland platform looks for.
bool IsNoticeBeforeTheDisplay(const QString& text) {
  return text.startsWith(QLatin1String("Detected locale")) ||
         text.startsWith(QLatin1String("QStandardPaths:"));
}

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  std::unique_lock lock(heldMutex);
  if (held == nullptr) {
    // Called on another thread just as the guard went: the guard has passed its messages on.
    lock.unlock();
    previousHandler(type, context, text);
    return;
  }
  if (type == QtFatalMsg) {
    if (!IsAboutThePlatform(text)) {
      // Said as it would have been without the guard; Qt then aborts as for any fatal message.
      for (const HeldMessage& m : *held) PassOn(m);
      held->clear();
      previousHandler(type, context, text);
      return;
    }
    QString first = text;
    for (const HeldMessage& m : *held) {
      if (m.type != QtDebugMsg && m.type != QtInfoMsg && !IsNoticeBeforeTheDisplay(m.text)) {
        first = m.text;
        break;
      }
    }
    std::fputs(DisplayFailureLine(first).c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(1);
  }
  held->push_back({type, context.file, context.line, context.function, context.category, text});
}

}  // namespace

DisplayOpeningGuard::DisplayOpeningGuard() {
  const std::lock_guard lock(heldMutex);
  held = new std::vector<HeldMessage>();
  previousHandler = qInstallMessageHandler(HoldMessage);
}

DisplayOpeningGuard::~DisplayOpeningGuard() {
  {
    // Passed on under the lock: a message another thread gives meanwhile waits in the handler
    // and follows the held ones, as it came after them.
    const std::lock_guard lock(heldMutex);
    for (const HeldMessage& m : *held) PassOn(m);
    delete held;
    held = nullptr;
  }
  qInstallMessageHandler(previousHandler);
}
