// Widget tests run without a display, on Qt's offscreen platform, under the program's own
// application object; error reports are recorded instead of shown in a modal box. The offscreen
// screen is a 1440 x 900 desktop with window frames of 2 pixels on every side, so that the
// designed window positions fit it as they fit the end-to-end test's X server.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/TestApplication.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen:configfile=" OFFSCREEN_CONFIG, 1);
  testing::InitGoogleTest(&argc, argv);
  TestApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
