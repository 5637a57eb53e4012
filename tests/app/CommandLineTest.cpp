/*
 * Holds the command line to three outcomes: carry on to the windows, answer on stdout and leave
 * with 0, or refuse with status 2 and a text for stderr. ParseCommandLine hands back its texts,
 * status and exit flag as fields, so the tests compare values and start no child process. The
 * cases sit in tables run by loops, where SCOPED_TRACE names the failing row. The closing tests
 * cover the platform chosen from two display names and the message for a display that fails to
 * open.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <string>

#include "CommandLine.h"
#include "DisplayStartup.h"

namespace {

const std::string kAny = "*";

struct CommandLineCase {
  const char* name;
  QStringList arguments;  // after the program name
  bool exit;
  int status;
  std::string out;  // exact, or kAny
  std::string err;
  // The value given to -platform or --platform, empty when there is none.
  const char* platform;
};

// Qt's options must be recognised together with their values: "offscreen" after -platform is no
// stray argument, while a lone "picture.png" is. After the accepted -reverse, the message has to
// name x.
TEST(CommandLine, AnswersAndMistakes) {
  const char* version = "mandelscan " MANDELSCAN_VERSION "\n";
  const std::string seeHelp = " (see 'mandelscan --help')\n";
  const CommandLineCase cases[] = {
      {"no option starts the windows", {}, false, 0, "", "", ""},
      {"--version", {"--version"}, true, 0, version, "", ""},
      {"-v", {"-v"}, true, 0, version, "", ""},
      {"--help", {"--help"}, true, 0, kAny, "", ""},
      {"-h", {"-h"}, true, 0, kAny, "", ""},
      {"unknown long option",
       {"--frobnicate"},
       true,
       2,
       "",
       "mandelscan: Unknown option 'frobnicate'." + seeHelp,
       ""},
      {"unknown option after a good one",
       {"-reverse", "-x"},
       true,
       2,
       "",
       "mandelscan: Unknown option 'x'." + seeHelp,
       ""},
      {"value missing", {"-platform"}, true, 2, "", kAny, ""},
      {"a stray argument",
       {"picture.png"},
       true,
       2,
       "",
       "mandelscan: Unexpected argument 'picture.png'." + seeHelp,
       ""},
      {"Qt's options are left to Qt",
       {"-platform", "offscreen", "-style", "fusion", "-reverse", "--qwindowtitle=x"},
       false,
       0,
       "",
       "",
       "offscreen"},
      {"Qt's options with two dashes",
       {"--platform=xcb", "--display", ":3"},
       false,
       0,
       "",
       "",
       "xcb"},
  };
  for (const CommandLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandLine line = ParseCommandLine(QStringList{"mandelscan"} + c.arguments);
    EXPECT_EQ(line.exit, c.exit);
    EXPECT_EQ(line.status, c.status);
    // kAny skips only the text comparison; a row with status 2 still goes through the one-line
    // check below.
    if (c.out != kAny) {
      EXPECT_EQ(line.out, c.out);
    }
    if (c.err != kAny) {
      EXPECT_EQ(line.err, c.err);
    }
    EXPECT_EQ(line.platform.toStdString(), c.platform);
    // A mistake is one line on stderr and nothing on stdout.
    if (c.status == 2) {
      EXPECT_EQ(line.err.find('\n'), line.err.size() - 1);
      EXPECT_TRUE(line.out.empty());
    }
  }
}

TEST(CommandLine, HelpNamesTheOptionsButNotQtsOwn) {
  const std::string help = ParseCommandLine({"mandelscan", "--help"}).out;
  EXPECT_NE(help.find("Usage: mandelscan [options]"), std::string::npos) << help;
  EXPECT_NE(help.find("--version"), std::string::npos);
  EXPECT_NE(help.find("--help"), std::string::npos);
  // The search covers the whole help text, so even another option's description may not contain
  // this word.
  EXPECT_EQ(help.find("platform"), std::string::npos);
}

TEST(CommandLine, TileMemoryIsAWholeNumberOfMiBAboveTheMinimum) {
  struct Case {
    QStringList arguments;
    // 0 stands for the option being absent; an explicit 0 is refused and so is listed as -1.
    long long mib;  // -1: a mistake
  };
  // 52 and 53 pin the lower limit from both sides. At the top, 8796093022208 MiB is 2^43 * 2^20
  // bytes, one more than a signed 64-bit count can hold.
  const Case cases[] = {
      {{}, 0},
      {{"--tile-memory", "64"}, 64},
      {{"--tile-memory=53"}, 53},
      {{"--tile-memory", "4096"}, 4096},
      {{"--tile-memory", "52"}, -1},
      {{"--tile-memory", "0"}, -1},
      {{"--tile-memory", "-64"}, -1},
      {{"--tile-memory", "64.5"}, -1},
      {{"--tile-memory", "64M"}, -1},
      {{"--tile-memory", ""}, -1},
      {{"--tile-memory", "99999999999999999999"}, -1},
      {{"--tile-memory", "8796093022208"}, -1},  // 2^63 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const CommandLine line = ParseCommandLine(QStringList{"mandelscan"} + c.arguments);
    if (c.mib >= 0) {
      EXPECT_FALSE(line.exit);
      EXPECT_EQ(line.tileMemoryMiB, c.mib);
    } else {
      EXPECT_TRUE(line.exit);
      EXPECT_EQ(line.status, 2);
      // The message quotes the last argument, so a refused value must be its own list element
      // here; written as "--tile-memory=52", the whole text would be expected in the quotes.
      EXPECT_EQ(line.err,
                "mandelscan: --tile-memory takes a whole number of MiB, at least 53, not '" +
                    c.arguments.last().toStdString() + "'. (see 'mandelscan --help')\n");
      EXPECT_TRUE(line.out.empty());
    }
  }
  EXPECT_EQ(ParseCommandLine({"mandelscan", "--tile-memory"}).status, 2);  // value missing
  EXPECT_NE(ParseCommandLine({"mandelscan", "--help"}).out.find("--tile-memory <MiB>"),
            std::string::npos);
}

TEST(DisplayStartup, DefaultPlatform) {
  struct Case {
    const char* display;
    const char* wayland;
    const char* platform;
  };
  // Each name is either set or empty, which makes four rows. A list is separated by semicolons and
  // Qt tries it from the left.
  const Case cases[] = {
      {":0", "", "xcb"},
      {":0", "wayland-0", "xcb;wayland"},  // XWayland first: designed positions
      {"", "wayland-0", "wayland"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.display) + " / " + c.wayland);
    EXPECT_EQ(DefaultPlatform(c.display, c.wayland).toStdString(), c.platform);
  }
}

TEST(DisplayStartup, FailureLineQuotesTheFirstLineOfQtsReason) {
  EXPECT_EQ(DisplayFailureLine(QStringLiteral("could not connect to display :99")),
            "mandelscan: cannot open a display (could not connect to display :99)\n");
  // The outer spaces go, and so does everything from the first newline on.
  EXPECT_EQ(DisplayFailureLine(QStringLiteral("  This application failed to start.\n\nMore.")),
            "mandelscan: cannot open a display (This application failed to start.)\n");
  // Without a reason the parentheses are left out too.
  EXPECT_EQ(DisplayFailureLine(QString()), "mandelscan: cannot open a display\n");
}

}  // namespace
