/*
 * Checks the texts ScaleCheck gives: the complaint about a QT_SCALE_FACTOR value, empty when there
 * is none, and the name of the setting behind a ratio.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/ScaleCheck.h"

namespace {

TEST(ScaleCheck, ScaleFactorsThatAreNoUsableNumberRefused) {
  struct Case {
    const char* value;
    bool refused;
  };
  // Text such as "abc" and the overflowing "1e999" bring no complaint, while "-0" does, as it is
  // not above zero.
  const Case cases[] = {{"", false},      {"1", false},   {"2", false},     {"1.5", false},
                        {"0.001", false}, {"50", false},  {"abc", false},   {" 2 ", false},
                        {"0", true},      {"-1", true},   {"nan", true},    {"NaN", true},
                        {"inf", true},    {"-inf", true}, {"1e999", false}, {"-0", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string line = ScaleFactorMistake(c.value);
    EXPECT_EQ(line, c.refused ? "mandelscan: QT_SCALE_FACTOR is '" + std::string(c.value) +
                                    "', not a finite number above zero\n"
                              : "");
  }
}

// The first row sets two variables, so it fixes their precedence; with none set, the platform name
// decides.
TEST(ScaleCheck, RatioNamedByWhatSetsIt) {
  EXPECT_EQ(RatioSource("20", "2", "", "xcb"), "QT_SCALE_FACTOR=20");
  EXPECT_EQ(RatioSource("", "30;1", "", "xcb"), "QT_SCREEN_SCALE_FACTORS=30;1");
  EXPECT_EQ(RatioSource("", "", "10000", "xcb"), "QT_FONT_DPI=10000");
  EXPECT_EQ(RatioSource("", "", "", "xcb"), "the X resource Xft.dpi");
  EXPECT_EQ(RatioSource("", "", "", "wayland"), "the desktop's scale");
}

}  // namespace
