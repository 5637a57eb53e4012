// A program whose shutdown hangs: it ends its event loop on a termination signal as the explorer
// does, says so, then waits forever. Prints "running" once its loop runs and "shutting down"
// when the loop has returned. With --blocked-loop its loop, once running, is stuck in a call that
// never returns, as one waiting on a stopped display server is.
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "app/QuitOnSignal.h"

namespace {
void Say(const char* line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QuitOnTerminationSignals();
  const bool blocked = argc > 1 && std::strcmp(argv[1], "--blocked-loop") == 0;
  QTimer::singleShot(0, [blocked] {
    Say("running\n");
    if (blocked) {
      for (;;) pause();
    }
  });
  QCoreApplication::exec();
  Say("shutting down\n");
  for (;;) pause();
}
