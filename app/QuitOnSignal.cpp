#include "app/QuitOnSignal.h"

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
// The signal that asked for the end, for the grace period's end to end the process by.
volatile sig_atomic_t firstSignal = 0;

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

void SetHandler(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // One handler runs at a time; a signal arriving meanwhile finds the default action.
  for (const int s : kTerminationSignals) sigaddset(&action.sa_mask, s);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

void SetTerminationHandler(void (*handler)(int)) {
  for (const int s : kTerminationSignals) SetHandler(s, handler);
}

extern "C" void OnGraceOver(int) {
  // The orderly end has not come in time (an event loop blocked in a call that never returns):
  // the process ends as the signal's default action would have ended it.
  const int signal = firstSignal;
  SetHandler(signal, SIG_DFL);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, signal);
  sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
  raise(signal);
  _exit(128 + signal);
}

extern "C" void OnTerminationSignal(int signal) {
  // Only async-signal-safe calls here, and errno as the interrupted code left it.
  const int savedErrno = errno;
  // The first signal asks for an orderly end; should that hang, the next one ends the process,
  // and so does the end of the grace period.
  SetTerminationHandler(SIG_DFL);
  firstSignal = signal;
  SetHandler(SIGALRM, OnGraceOver);
  alarm(kShutdownGraceSeconds);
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
