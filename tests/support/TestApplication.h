/*
 * Records the messages of reported exceptions in a list, so tests can read them back.
 */
#pragma once

#include <string>
#include <vector>

#include "app/Application.h"

class TestApplication : public TApplication {
 public:
  using TApplication::TApplication;
  std::vector<std::string> reports;
  void ShowException(const Exception& e) override { reports.push_back(e.Message()); }
  void ShowOutOfMemory(const Exception& e) override { reports.push_back(e.Message()); }

  /* The cast is unchecked: Application must already point to a TestApplication. */
  static TestApplication& Instance() { return *static_cast<TestApplication*>(Application); }
};
