#include <malloc.h>
#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <memory>

#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/DesktopIdentity.h"
#include "app/DisplayStartup.h"
#include "app/MemoryPlan.h"
#include "app/PlatformChoice.h"
#include "app/QuitOnSignal.h"
#include "app/RenderJob.h"
#include "app/ScaleCheck.h"
#include "app/Startup.h"

int main(int argc, char** argv) {
  // Blocks of 128 KiB and more (layers, region tables) get mappings of their own, given back to
  // the system when freed. Left to itself, the allocator raises that threshold after the first
  // such block is freed and serves the next from the heap, where tiles then fill the holes
  // between them: the resident size would keep what the tile bound gave back.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);

  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const CommandLine commandLine = ParseCommandLine(arguments);
  if (commandLine.exit) {
    std::fputs(commandLine.out.c_str(), stdout);
    std::fputs(commandLine.err.c_str(), stderr);
    return commandLine.status;
  }
  if (commandLine.render) return RunRender(commandLine.renderJob);

  QByteArray chosenPlatform;  // none when the command line or QT_QPA_PLATFORM names one
  if (commandLine.platform.isEmpty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    QByteArray platform =
        SessionPlatform(qgetenv("XDG_SESSION_TYPE"), qgetenv("XDG_CURRENT_DESKTOP"),
                        qgetenv("WAYLAND_DISPLAY"), qgetenv("DISPLAY"));
    if (platform.isEmpty())
      platform = DefaultPlatform(qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"));
    if (platform.isEmpty()) {
      std::fputs("mandelscan: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set)\n",
                 stderr);
      return 1;
    }
    chosenPlatform = platform;
  }
  QtArguments qtArguments(argc, argv, chosenPlatform);
  if (const std::string mistake = ScaleFactorMistake(qgetenv("QT_SCALE_FACTOR"));
      !mistake.empty()) {
    std::fputs(mistake.c_str(), stderr);
    return 1;
  }

  // A display that cannot be opened: one line and status 1, not Qt's abort.
  auto guard = std::make_unique<DisplayOpeningGuard>();
  TApplication app(qtArguments.Count(), qtArguments.Values());
  guard.reset();
  ApplyDesktopIdentity();
  QuitOnTerminationSignals();
  // The bounds follow the screens' ratio and the process's limits, known only now.
  const MemoryPlan plan = PlanMemory(CurrentMemoryLimits(), LargestScreenRatio(),
                                     CurrentRatioSource(), commandLine.tileMemoryMiB);
  std::fputs(plan.notice.c_str(), stderr);
  if (plan.refused) return 1;
  return RunMandelscan(plan.tileBytes >> 20);
}
