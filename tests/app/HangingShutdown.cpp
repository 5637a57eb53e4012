// A program whose shutdown hangs: it ends its event loop on SIGTERM or SIGINT as the explorer
// does, says so, then waits forever. Prints "running" once its loop runs and "shutting down"
// when the loop has returned.
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "QuitOnSignal.h"

namespace {
void Say(const char* line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QuitOnTerminationSignals();
  QTimer::singleShot(0, [] { Say("running\n"); });
  QCoreApplication::exec();
  Say("shutting down\n");
  for (;;) pause();
}
