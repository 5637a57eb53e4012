#include "QuitOnSignal.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace {

// [0] read by the event loop, [1] written by the handler. Non-blocking: the handler must never
// wait, whatever the other end does; close-on-exec: programs started later have no use for it.
int signalPipe[2] = {-1, -1};

void SetTerminationHandler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // One handler runs at a time; a signal arriving meanwhile finds the default action.
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGINT);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

extern "C" void OnTerminationSignal(int) {
  // Only async-signal-safe calls here, and errno as the interrupted code left it.
  const int savedErrno = errno;
  // The first signal asks for an orderly end; should that hang, the next one ends the process.
  SetTerminationHandler(SIG_DFL);
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(signalPipe[1], &byte, 1);
  errno = savedErrno;
}

}  // namespace

void QuitOnTerminationSignals() {
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
  auto* notifier =
      new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
    notifier->setEnabled(false);
    char byte;
    [[maybe_unused]] const ssize_t n = read(signalPipe[0], &byte, 1);
    QCoreApplication::quit();
  });
  SetTerminationHandler(OnTerminationSignal);
}
