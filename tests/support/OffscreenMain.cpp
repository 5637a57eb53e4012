#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>

// Text and palette need a QGuiApplication; the offscreen platform needs no display.
int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
