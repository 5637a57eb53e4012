#include "DisplayStartup.h"

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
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

namespace {

struct HeldMessage {
  QtMsgType type;
  const char* file;  // the context's strings are static
  int line;
  const char* function;
  const char* category;
  QString text;
};

std::vector<HeldMessage>* held = nullptr;
QtMessageHandler previousHandler = nullptr;

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    QString first = text;
    for (const HeldMessage& m : *held) {
      if (m.type != QtDebugMsg && m.type != QtInfoMsg) {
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
  held = new std::vector<HeldMessage>();
  previousHandler = qInstallMessageHandler(HoldMessage);
}

DisplayOpeningGuard::~DisplayOpeningGuard() {
  qInstallMessageHandler(previousHandler);
  std::vector<HeldMessage>* messages = held;
  held = nullptr;
  for (const HeldMessage& m : *messages) {
    const QMessageLogContext context(m.file, m.line, m.function, m.category);
    qt_message_output(m.type, context, m.text);
  }
  delete messages;
}
