#include <cstdio>
#include <cstdlib>

#include "Application.h"
#include "QuitOnSignal.h"
#include "Startup.h"

int main(int argc, char** argv) {
  // Without a display Qt would abort; say so in one line instead.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const auto set = [](const char* v) { return v != nullptr && *v != '\0'; };
  if (!set(platform) && !set(display) && !set(wayland)) {
    std::fprintf(stderr,
                 "mandelscan: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set)\n");
    return 1;
  }
  TApplication app(argc, argv);
  QuitOnTerminationSignals();
  return RunMandelscan();
}
