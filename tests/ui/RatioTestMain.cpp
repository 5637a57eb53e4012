// Widget tests of the set windows on scaled screens: Qt's offscreen platform, whose device pixel
// ratio comes from QT_SCALE_FACTOR, unless a platform is set already (the moves between screens
// of two ratios run on xcb, under the Xvfb that XvfbScreens.cpp starts).
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/TestApplication.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing::InitGoogleTest(&argc, argv);
  TestApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
