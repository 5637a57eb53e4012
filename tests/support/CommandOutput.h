#pragma once

#include <cstdio>
#include <string>

// Runs a shell command as a child of the test process and gives back what it wrote to stdout;
// status receives pclose's status (-1 when the command could not be started).
inline std::string CommandOutput(const char* command, int& status) {
  std::string text;
  FILE* child = popen(command, "r");
  if (child == nullptr) {
    status = -1;
    return text;
  }
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, child)) > 0;) text.append(buffer, n);
  status = pclose(child);
  return text;
}
