/*
 * Turns the program's arguments into a CommandLine without printing or exiting itself. The
 * accepted options are registered with Qt's parser first, then the arguments are parsed, and help,
 * version and mistakes are answered by filling in the text and status for the caller. What remains
 * is checked value by value through the small number parsers and stored in the result, the render
 * options in its RenderJob. The render options are checked only when --render is given, and size
 * and zoom come before the centre because the offsets are reckoned from them.
 */
#include "app/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "app/Startup.h"

#ifndef MANDELSCAN_VERSION
#error "the build defines MANDELSCAN_VERSION"
#endif

namespace {

// Options that the application object takes out of the arguments itself, with or without a
// value; they are accepted here so that they still work.
const char* const kQtValueOptions[] = {"platform",
                                       "platformpluginpath",
                                       "platformtheme",
                                       "plugin",
                                       "qwindowgeometry",
                                       "geometry",
                                       "qwindowicon",
                                       "icon",
                                       "qwindowtitle",
                                       "title",
                                       "display",
                                       "style",
                                       "stylesheet",
                                       "session",
                                       "name",
                                       "qmljsdebugger"};
// These are registered without a value name, so the parser leaves the argument after them alone.
// An option that takes a value belongs in the list above instead.
const char* const kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// A whole decimal number, all of the text, in the C locale.
std::optional<long long> WholeNumber(const std::string& text) {
  // A number too large for long long comes back as an error, not a wrapped value. A minus sign is
  // read, but a plus sign or a leading space is refused.
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  // Reading stops at the first character that does not fit, so "12x" yields 12 with `at` short of
  // the end: that comparison is what refuses it.
  if (error != std::errc() || at != end || text.empty()) return std::nullopt;
  return value;
}

// A finite decimal number, all of the text, in the C locale.
std::optional<double> FiniteNumber(const std::string& text) {
  double value = 0.0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (begin != end && *begin == '+') ++begin;  // from_chars takes no plus sign
  const auto [at, error] = std::from_chars(begin, end, value);
  // from_chars reads "inf" and "nan" without an error, so they need the isfinite test; "1e999"
  // fails by its error code.
  if (error != std::errc() || at != end || begin == end || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// Two numbers joined by the separator, each of the type its parser gives: the caller checks
// their range before narrowing them.
template <typename Parse>
auto Pair(const QString& value, char separator, Parse parse) {
  using Number = typename decltype(parse(std::string()))::value_type;
  // Stays empty unless both halves parse. The split is at the first separator, so "640x480x2"
  // leaves "480x2" for the second half, which WholeNumber refuses.
  std::optional<std::pair<Number, Number>> both;
  const std::string text = value.toStdString();
  const std::size_t at = text.find(separator);
  if (at == std::string::npos) return both;
  const auto first = parse(text.substr(0, at));
  const auto second = parse(text.substr(at + 1));
  if (first && second) both.emplace(*first, *second);
  return both;
}

// The whole scaled pixel nearest to v (ties to even), reckoned in extended precision; none
// outside the int range.
std::optional<int> WholeOffset(long double v) {
  // nearbyint follows the current rounding mode, by default to nearest with ties to even: 2.5
  // gives 2 and 3.5 gives 4.
  const long double whole = std::nearbyint(v);
  // The range is tested before the cast, since converting an out-of-range value to int is
  // undefined. Written as a negated "inside" test, it also refuses a NaN, for which every
  // comparison is false.
  if (!(whole >= std::numeric_limits<int>::min() && whole <= std::numeric_limits<int>::max())) {
    return std::nullopt;
  }
  return static_cast<int>(whole);
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  // Qt's options are written with one dash ("-platform xcb").
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.setApplicationDescription(
      QStringLiteral("Interactive explorer of the Mandelbrot set and of Julia sets."));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Displays this help."));
  parser.addOption(help);
  const QCommandLineOption version = parser.addVersionOption();
  // One figure serves the help text, the range check and the error message, so the three cannot
  // disagree.
  const std::int64_t minimumMiB = MinimumTileMemoryMiB();
  const QCommandLineOption tileMemory(
      QStringLiteral("tile-memory"),
      QStringLiteral("Keeps at most <MiB> of computed tiles, at least %1 (default: a quarter of "
                     "the memory, at most 4096, within what the process's memory limits leave; "
                     "a larger value is capped at that).")
          .arg(minimumMiB),
      QStringLiteral("MiB"));
  parser.addOption(tileMemory);
  // Registers an option that takes a value and returns it, so that the code below can ask the
  // parser about it by the object instead of repeating its name.
  const auto valueOption = [&](const char* name, const char* text, const char* valueName) {
    QCommandLineOption option(QString::fromLatin1(name), QString::fromUtf8(text),
                              QString::fromLatin1(valueName));
    parser.addOption(option);
    return option;
  };
  const QCommandLineOption render = valueOption(
      "render",
      "Writes the picture a set window of the given size shows once complete to <file> as PNG, "
      "and exits; needs no display.",
      "file");
  const QCommandLineOption size =
      valueOption("size",
                  "With --render: the window's client size, 1 to 65535 each way "
                  "(default: 632x476).",
                  "WxH");
  const QCommandLineOption center = valueOption(
      "center",
      "With --render: the plane point shown at client pixel (W/2, H/2) (default: "
      "-0.03125,-0.015625, the start view's at 632x476). The offsets X*Z-W/2 and Y*Z-H/2 are "
      "rounded to the nearest whole pixel, ties to even; whole ones are exact.",
      "X,Y");
  const QCommandLineOption zoom = valueOption(
      "zoom", "With --render: pixels per plane unit, 10 to 1000000 (default: 128).", "Z");
  const QCommandLineOption julia =
      valueOption("julia",
                  "With --render: the Julia set of the constant CX + CY i instead of the "
                  "Mandelbrot set.",
                  "CX,CY");
  const QCommandLineOption gamma =
      valueOption("gamma", "With --render: gamma, 0.5 to 1.5 in steps of 0.1 (default: 1.0).", "G");
  const QCommandLineOption hue =
      valueOption("hue", "With --render: hue factor, 10 to 300 (default: 90).", "H");
  const QCommandLineOption threads = valueOption(
      "threads", "With --render: threads to compute with (default: every usable core).", "N");
  const QCommandLineOption quiet(QStringLiteral("quiet"),
                                 QStringLiteral("With --render: no progress on a terminal."));
  parser.addOption(quiet);
  // The value name makes the parser take the following argument too: without it the "xcb" of
  // "-platform xcb" would be refused below as an unexpected argument.
  for (const char* name : kQtValueOptions) {
    QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
  for (const char* name : kQtFlagOptions) {
    QCommandLineOption option(QString::fromLatin1(name));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }

  CommandLine result;
  const std::string program =
      arguments.isEmpty() ? std::string("mandelscan") : arguments.first().toStdString();
  // Returns a copy of the result with whatever was filled in before the mistake, so a caller must
  // look at `exit` before using any other field.
  const auto mistake = [&](const QString& what) {
    result.exit = true;
    result.status = 2;
    result.err = "mandelscan: " + what.toStdString() + " (see '" + program + " --help')\n";
    return result;
  };
  // parse() only records what is wrong, whereas process() would print and end the program itself.
  if (!parser.parse(arguments)) return mistake(parser.errorText());
  // Asked before any value is checked, so "--help --zoom 5" still shows the help; an unknown
  // option has already failed in the parse above.
  if (parser.isSet(help)) {
    result.exit = true;
    // Without an application object Qt cannot know the program's name.
    result.out = parser.helpText()
                     .replace(QStringLiteral("<executable_name>"), QStringLiteral("mandelscan"))
                     .toStdString();
    return result;
  }
  if (parser.isSet(version)) {
    result.exit = true;
    result.out = "mandelscan " MANDELSCAN_VERSION "\n";
    return result;
  }
  if (!parser.positionalArguments().isEmpty()) {
    return mistake(
        QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first()));
  }
  if (parser.isSet(tileMemory)) {
    const QString value = parser.value(tileMemory);
    bool whole = false;
    const qlonglong mib = value.toLongLong(&whole);
    // The shift binds before the comparison: the upper bound is 2^43 - 1 MiB, the most that still
    // fits 64 bits once PlanMemory multiplies it into bytes.
    if (!whole || mib < minimumMiB || mib > std::numeric_limits<std::int64_t>::max() >> 20) {
      return mistake(QStringLiteral("--tile-memory takes a whole number of MiB, at least %1, "
                                    "not '%2'.")
                         .arg(minimumMiB)
                         .arg(value));
    }
    result.tileMemoryMiB = mib;
  }
  result.platform = parser.value(QStringLiteral("platform"));

  if (!parser.isSet(render)) {
    // Without --render these would have no effect, so the first one set, in this order, is
    // reported rather than ignored.
    for (const QCommandLineOption* option :
         {&size, &center, &zoom, &julia, &gamma, &hue, &threads, &quiet}) {
      if (parser.isSet(*option)) {
        return mistake(QStringLiteral("--%1 needs --render.").arg(option->names().first()));
      }
    }
    return result;
  }
  // Both names refer into `result`, so filling them in fills in what is returned.
  RenderJob& job = result.renderJob;
  RenderRequest& view = job.request;
  job.path = parser.value(render).toLocal8Bit().toStdString();
  if (job.path.empty()) return mistake(QStringLiteral("--render takes a file name."));
  if (parser.isSet(size)) {
    const auto wh = Pair(parser.value(size), 'x', WholeNumber);
    // Checked while still long long: 4294967297 cast to a 32-bit int first would turn into 1 and
    // pass.
    if (!wh || wh->first < 1 || wh->first > 65535 || wh->second < 1 || wh->second > 65535) {
      return mistake(
          QStringLiteral("--size takes WxH, each 1 to 65535, not '%1'.").arg(parser.value(size)));
    }
    view.width = static_cast<int>(wh->first);
    view.height = static_cast<int>(wh->second);
  }
  if (parser.isSet(zoom)) {
    const auto z = FiniteNumber(parser.value(zoom).toStdString());
    // The limits come from TScanForm, but the message and the help text spell them out and must be
    // changed along with them.
    if (!z || *z < TScanForm::minScale || *z > TScanForm::maxScale) {
      return mistake(QStringLiteral("--zoom takes a number from 10 to 1000000, not '%1'.")
                         .arg(parser.value(zoom)));
    }
    view.scale = *z;
  }
  // A zoom alone also moves the offsets, as they are counted in scaled pixels. With neither option
  // the request keeps the offsets it was made with, even if --size is given.
  if (parser.isSet(center) || parser.isSet(zoom)) {
    // The default centre at zoom 128 and 632x476 gives -4 - 316 = -320 across and -2 - 238 = -240
    // down.
    double x = -0.03125;
    double y = -0.015625;
    if (parser.isSet(center)) {
      const auto xy = Pair(parser.value(center), ',', FiniteNumber);
      if (!xy) {
        return mistake(
            QStringLiteral("--center takes two numbers X,Y, not '%1'.").arg(parser.value(center)));
      }
      x = xy->first;
      y = xy->second;
    }
    const long double z = view.scale;
    // Dividing by 2.0L keeps the half pixel of an odd size: width 633 at the default centre and
    // zoom 128 gives -320.5, which rounds to the even -320.
    const auto left = WholeOffset(static_cast<long double>(x) * z - view.width / 2.0L);
    const auto top = WholeOffset(static_cast<long double>(y) * z - view.height / 2.0L);
    if (!left || !top) {
      return mistake(
          QStringLiteral("--center %1 lies too far out at that zoom.").arg(parser.value(center)));
    }
    view.offsetX = *left;
    view.offsetY = *top;
  }
  if (parser.isSet(julia)) {
    const auto c = Pair(parser.value(julia), ',', FiniteNumber);
    if (!c) {
      return mistake(
          QStringLiteral("--julia takes two numbers CX,CY, not '%1'.").arg(parser.value(julia)));
    }
    view.julia = true;
    view.cx = c->first;
    view.cy = c->second;
  }
  if (parser.isSet(gamma)) {
    const auto g = FiniteNumber(parser.value(gamma).toStdString());
    // Gamma is kept as a count of tenths, 1.2 becoming 12. The product may miss a whole number by
    // a rounding error, hence the small tolerance; 0.75 gives 7.5, rounds to 8 and is refused for
    // being 0.5 away.
    const double position = g ? std::nearbyint(*g * 10.0) : 0.0;
    if (!g || position < 5 || position > 15 || std::fabs(*g * 10.0 - position) > 1e-9) {
      return mistake(QStringLiteral("--gamma takes 0.5 to 1.5 in steps of 0.1, not '%1'.")
                         .arg(parser.value(gamma)));
    }
    view.gammaPosition = static_cast<int>(position);
  }
  if (parser.isSet(hue)) {
    const auto h = WholeNumber(parser.value(hue).toStdString());
    if (!h || *h < 10 || *h > 300) {
      return mistake(QStringLiteral("--hue takes a whole number from 10 to 300, not '%1'.")
                         .arg(parser.value(hue)));
    }
    view.hue = static_cast<int>(*h);
  }
  // Set first as the default, which a valid --threads then replaces.
  job.threads = UsableCores();
  if (parser.isSet(threads)) {
    const auto n = WholeNumber(parser.value(threads).toStdString());
    if (!n || *n < 1 || *n > 1024) {
      return mistake(QStringLiteral("--threads takes a whole number from 1 to 1024, not '%1'.")
                         .arg(parser.value(threads)));
    }
    job.threads = static_cast<int>(*n);
  }
  job.quiet = parser.isSet(quiet);
  job.tileMemoryMiB = result.tileMemoryMiB;
  // Set only after every check has passed, so a result that reports a mistake never has `render`
  // set.
  result.render = true;
  return result;
}
