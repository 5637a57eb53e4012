#pragma once

#include <QStringList>
#include <string>

#include "app/RenderJob.h"

// What the command line asks for. Read before any display is opened, so that --help,
// --version and mistakes are answered in a terminal without one.
struct CommandLine {
  bool exit = false;            // answered here: print out and err, then end with status
  int status = 0;               // 0 after --help or --version, 2 after a mistake
  std::string out;              // for stdout
  std::string err;              // for stderr: one line
  QString platform;             // Qt's own -platform option, empty when not given
  long long tileMemoryMiB = 0;  // --tile-memory [MiB]; 0 when not given
  bool render = false;          // --render: write the picture to a file, open no window
  RenderJob renderJob;          // what --render and its options ask for
};

// Parses the program's arguments (the program name first). Qt's own options (-platform,
// -display, -style, ...) are accepted and left for the application object to act on.
CommandLine ParseCommandLine(const QStringList& arguments);
