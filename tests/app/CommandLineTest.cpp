/*
 * Checks the command line parser and the display start-up helpers against tables of inputs and
 * expected results. For the parser, a row lists the arguments without the program name; the test
 * puts the name in front, parses, and compares fields of the returned CommandLine. A refused
 * command line is expected to set exit, give status 2, put its message in err and leave out empty.
 * SCOPED_TRACE adds the current row to a failure report, since the rows of a table share the same
 * expectations.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <string>

#include "app/CommandLine.h"
#include "app/DisplayStartup.h"

namespace {

// Marks a stream whose text is not compared: the help text, and the message for a missing value.
// It is recognised by its value, so no row can expect a lone asterisk as real output.
const std::string kAny = "*";

// One row of AnswersAndMistakes. exit, status, out, err and platform are what the returned
// CommandLine has to hold, and platform is the name picked out of Qt's own option.
struct CommandLineCase {
  const char* name;
  QStringList arguments;  // after the program name
  bool exit;
  int status;
  std::string out;  // exact, or kAny
  std::string err;
  const char* platform;
};

TEST(CommandLine, AnswersAndMistakes) {
  // The adjacent literals are joined at compile time, so MANDELSCAN_VERSION has to expand to a
  // string literal; a bare number would not compile.
  const char* version = "mandelscan " MANDELSCAN_VERSION "\n";
  const std::string seeHelp = " (see 'mandelscan --help')\n";
  // The last two rows hold options meant for Qt: they must pass without a message, yet the
  // platform name is still read from them. The values that follow as separate arguments, such as
  // fusion and :3, must be taken together with their option, or they would be refused like
  // picture.png.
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
    if (c.out != kAny) {
      EXPECT_EQ(line.out, c.out);
    }
    if (c.err != kAny) {
      EXPECT_EQ(line.err, c.err);
    }
    EXPECT_EQ(line.platform.toStdString(), c.platform);
    // A mistake is one line on stderr and nothing on stdout.
    if (c.status == 2) {
      // A newline before the end makes the two positions differ, so a message of two lines fails
      // here even in a row whose wording is not compared.
      EXPECT_EQ(line.err.find('\n'), line.err.size() - 1);
      EXPECT_TRUE(line.out.empty());
    }
  }
}

// The word platform may not occur anywhere in the help, not even inside a sentence about something
// else. The first check prints the whole help text when it fails.
TEST(CommandLine, HelpNamesTheOptionsButNotQtsOwn) {
  const std::string help = ParseCommandLine({"mandelscan", "--help"}).out;
  EXPECT_NE(help.find("Usage: mandelscan [options]"), std::string::npos) << help;
  EXPECT_NE(help.find("--version"), std::string::npos);
  EXPECT_NE(help.find("--help"), std::string::npos);
  EXPECT_EQ(help.find("platform"), std::string::npos);
}

// The limit is tested from both sides, 53 accepted and 52 refused. The two largest values test
// overflow: the first does not fit 64 bits at all, while 8796093022208 is 2^43 and fits, but times
// 2^20 bytes per MiB it is one past the largest signed 64-bit number.
TEST(CommandLine, TileMemoryIsAWholeNumberOfMiBAboveTheMinimum) {
  struct Case {
    QStringList arguments;
    // 0 is expected when the option is absent; it cannot be mistaken for a request, because an
    // explicit 0 is refused.
    long long mib;  // -1: a mistake
  };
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
      // The message quotes the refused value, taken here as the last argument. Refused rows
      // therefore need the value as an argument of its own; with --tile-memory=52 the whole option
      // would be quoted in the expected text.
      EXPECT_EQ(line.err,
                "mandelscan: --tile-memory takes a whole number of MiB, at least 53, not '" +
                    c.arguments.last().toStdString() + "'. (see 'mandelscan --help')\n");
      EXPECT_TRUE(line.out.empty());
    }
  }
  // Kept out of the table because there is no value to quote: last() would give the option's name.
  EXPECT_EQ(ParseCommandLine({"mandelscan", "--tile-memory"}).status, 2);  // value missing
  EXPECT_NE(ParseCommandLine({"mandelscan", "--help"}).out.find("--tile-memory <MiB>"),
            std::string::npos);
}

// When both displays are present the answer is a list joined by a semicolon, and its order is part
// of what is compared.
TEST(DisplayStartup, DefaultPlatform) {
  struct Case {
    const char* display;
    const char* wayland;
    const char* platform;
  };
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
  // Leading spaces are dropped and the text ends at the first line break, so the message stays on
  // one line.
  EXPECT_EQ(DisplayFailureLine(QStringLiteral("  This application failed to start.\n\nMore.")),
            "mandelscan: cannot open a display (This application failed to start.)\n");
  // Without a reason the parentheses go too.
  EXPECT_EQ(DisplayFailureLine(QString()), "mandelscan: cannot open a display\n");
}

}  // namespace

// The view is a complete request rather than just the changed fields, so each row also checks that
// options it does not give keep their defaults.
struct RenderOptionsCase {
  const char* name;
  QStringList arguments;  // after the program name
  RenderRequest view;     // expected
  int threads;            // expected; 0: every usable core
  bool quiet;
};

// An expected offset is centre * zoom - size / 2, rounded to a whole pixel. A new size alone keeps
// the start offsets -320 and -240, whereas a new zoom alone keeps the centre: (-320 + 316) / 128 =
// -0.03125, and -0.03125 * 10 - 316 = -316.3, which gives -316.
TEST(CommandLine, RenderOptionsGiveTheView) {
  const RenderRequest start;  // the windows' start view at the designed size
  const auto view = [&](int w, int h, double scale, int ox, int oy) {
    RenderRequest r = start;
    r.width = w;
    r.height = h;
    r.scale = scale;
    r.offsetX = ox;
    r.offsetY = oy;
    return r;
  };
  // The row's centre gives these offsets without rounding: -0.78125 * 128 - 316 = -416 and
  // -0.0078125 * 128 - 238 = -239.
  RenderRequest julia = view(632, 476, 128, -416, -239);
  julia.julia = true;
  julia.cx = -0.75;
  julia.cy = -0.125;
  RenderRequest colours = start;
  // The request holds a position instead of the gamma itself; --gamma 0.5 is position 5.
  colours.gammaPosition = 5;
  colours.hue = 300;
  const RenderOptionsCase cases[] = {
      {"no options: the start view", {"--render", "a.png"}, start, 0, false},
      {"start view at another size",
       {"--render", "a.png", "--size", "1x65535"},
       view(1, 65535, 128, -320, -240),
       0,
       false},
      // whole offsets are exact: 0.5 * 1000 - 500, 0.25 * 1000 - 250
      {"centre and zoom",
       {"--render", "a.png", "--size=1000x500", "--center", "0.5,0.25", "--zoom", "1000"},
       view(1000, 500, 1000, 0, 0),
       0,
       false},
      // -0.75 * 128 - 316 = -412; a value as its own argument and after '=' alike
      {"negative centre, separate",
       {"--render", "a.png", "--center", "-0.75,0.1"},
       view(632, 476, 128, -412, -225),
       0,
       false},
      {"negative centre, joined",
       {"--render", "a.png", "--center=-0.75,0.1"},
       view(632, 476, 128, -412, -225),
       0,
       false},
      // X*Z - W/2 = 8.5 and Y*Z - H/2 = -0.5: ties go to the even neighbour
      {"rounding ties to even",
       {"--render", "a.png", "--size", "3x5", "--center", "1,0.2", "--zoom", "10"},
       view(3, 5, 10, 8, 0),
       0,
       false},
      {"zoom alone keeps the start view's centre",
       {"--render", "a.png", "--zoom", "10"},
       view(632, 476, 10, -316, -238),
       0,
       false},
      {"julia",
       {"--render", "a.png", "--julia", "-0.75,-0.125", "--center=-0.78125,-0.0078125"},
       julia,
       0,
       false},
      {"colours, threads, quiet",
       {"--render", "a.png", "--gamma", "0.5", "--hue", "300", "--threads", "3", "--quiet"},
       colours,
       3,
       true},
  };
  for (const RenderOptionsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandLine line = ParseCommandLine(QStringList{"mandelscan"} + c.arguments);
    // ASSERT leaves the whole test at the first refused row, as the view fields compared below
    // would say nothing about it; the parser's message is printed instead.
    ASSERT_FALSE(line.exit) << line.err;
    ASSERT_TRUE(line.render);
    const RenderRequest& v = line.renderJob.request;
    EXPECT_EQ(line.renderJob.path, "a.png");
    EXPECT_EQ(v.width, c.view.width);
    EXPECT_EQ(v.height, c.view.height);
    // Scale, cx and cy are compared exactly. The values given in the rows are whole numbers or
    // sums of powers of two, which a double holds without error.
    EXPECT_EQ(v.scale, c.view.scale);
    EXPECT_EQ(v.offsetX, c.view.offsetX);
    EXPECT_EQ(v.offsetY, c.view.offsetY);
    EXPECT_EQ(v.julia, c.view.julia);
    EXPECT_EQ(v.cx, c.view.cx);
    EXPECT_EQ(v.cy, c.view.cy);
    EXPECT_EQ(v.gammaPosition, c.view.gammaPosition);
    EXPECT_EQ(v.hue, c.view.hue);
    // The 0 is replaced only here, so the table does not depend on the machine's core count.
    EXPECT_EQ(line.renderJob.threads, c.threads == 0 ? UsableCores() : c.threads);
    EXPECT_EQ(line.renderJob.quiet, c.quiet);
  }
}

// A row holds only the middle of the message; the program name and the help hint are added in the
// comparison, which is exact.
TEST(CommandLine, BadRenderValuesGiveOneLineAndStatusTwo) {
  const std::string seeHelp = " (see 'mandelscan --help')\n";
  // Many values lie just outside a limit. 4294967297 is 2^32 + 1 and would pass as 1 if cut to 32
  // bits. 1.05 is within the gamma range but between two steps, and 90.0 is refused although its
  // value is whole. The centre 3e9 is a valid number, but times zoom 1000 it is 3e12, far beyond
  // an int offset.
  const std::pair<QStringList, std::string> cases[] = {
      {{"--render", ""}, "--render takes a file name."},
      {{"--size", "10x10"}, "--size needs --render."},
      {{"--render", "a.png", "--size", "0x10"}, "--size takes WxH, each 1 to 65535, not '0x10'."},
      {{"--render", "a.png", "--size", "65536x1"},
       "--size takes WxH, each 1 to 65535, not '65536x1'."},
      {{"--render", "a.png", "--size", "4294967297x1"},
       "--size takes WxH, each 1 to 65535, not '4294967297x1'."},
      {{"--render", "a.png", "--size", "1x4294967297"},
       "--size takes WxH, each 1 to 65535, not '1x4294967297'."},
      {{"--render", "a.png", "--size", "10"}, "--size takes WxH, each 1 to 65535, not '10'."},
      {{"--render", "a.png", "--size", "10x10x"},
       "--size takes WxH, each 1 to 65535, not '10x10x'."},
      {{"--render", "a.png", "--zoom", "9.99"},
       "--zoom takes a number from 10 to 1000000, not '9.99'."},
      {{"--render", "a.png", "--zoom", "1000000.1"},
       "--zoom takes a number from 10 to 1000000, not '1000000.1'."},
      {{"--render", "a.png", "--zoom", "nan"},
       "--zoom takes a number from 10 to 1000000, not 'nan'."},
      {{"--render", "a.png", "--center", "1;2"}, "--center takes two numbers X,Y, not '1;2'."},
      {{"--render", "a.png", "--center", "1,inf"}, "--center takes two numbers X,Y, not '1,inf'."},
      {{"--render", "a.png", "--center", "3e9,0", "--zoom", "1000"},
       "--center 3e9,0 lies too far out at that zoom."},
      {{"--render", "a.png", "--julia", "0.3"}, "--julia takes two numbers CX,CY, not '0.3'."},
      {{"--render", "a.png", "--gamma", "0.4"},
       "--gamma takes 0.5 to 1.5 in steps of 0.1, not '0.4'."},
      {{"--render", "a.png", "--gamma", "1.05"},
       "--gamma takes 0.5 to 1.5 in steps of 0.1, not '1.05'."},
      {{"--render", "a.png", "--hue", "301"},
       "--hue takes a whole number from 10 to 300, not '301'."},
      {{"--render", "a.png", "--hue", "90.0"},
       "--hue takes a whole number from 10 to 300, not '90.0'."},
      {{"--render", "a.png", "--threads", "0"},
       "--threads takes a whole number from 1 to 1024, not '0'."},
  };
  for (const auto& [arguments, err] : cases) {
    SCOPED_TRACE(arguments.join(' ').toStdString());
    const CommandLine line = ParseCommandLine(QStringList{"mandelscan"} + arguments);
    EXPECT_TRUE(line.exit);
    EXPECT_EQ(line.status, 2);
    EXPECT_EQ(line.err, "mandelscan: " + err + seeHelp);
    EXPECT_EQ(line.out, "");
  }
}
