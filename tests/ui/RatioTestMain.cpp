// Widget tests of the set windows on scaled screens: Qt's offscreen platform, whose device pixel
// ratio comes from QT_SCALE_FACTOR or from a screen configuration given in QT_QPA_PLATFORM.
#include <gtest/gtest.h>

#include <cstdlib>

#include "TestApplication.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing::InitGoogleTest(&argc, argv);
  TestApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
