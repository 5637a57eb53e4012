// Widget tests run without a display, on Qt's offscreen platform, under the program's own
// application object; error reports are recorded instead of shown in a modal box.
#include <gtest/gtest.h>

#include <cstdlib>

#include "TestApplication.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  testing::InitGoogleTest(&argc, argv);
  TestApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
