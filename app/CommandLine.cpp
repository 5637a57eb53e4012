#include "CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <cstdint>
#include <limits>

#include "Startup.h"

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
const char* const kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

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
  const std::int64_t minimumMiB = MinimumTileMemoryMiB();
  const QCommandLineOption tileMemory(
      QStringLiteral("tile-memory"),
      QStringLiteral("Keeps at most <MiB> of computed tiles, at least %1 (default: a quarter of "
                     "the memory, at most 4096, within what the process's memory limits leave; "
                     "a larger value is capped at that).")
          .arg(minimumMiB),
      QStringLiteral("MiB"));
  parser.addOption(tileMemory);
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
  const auto mistake = [&](const QString& what) {
    result.exit = true;
    result.status = 2;
    result.err = "mandelscan: " + what.toStdString() + " (see '" + program + " --help')\n";
    return result;
  };
  if (!parser.parse(arguments)) return mistake(parser.errorText());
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
    if (!whole || mib < minimumMiB || mib > std::numeric_limits<std::int64_t>::max() >> 20) {
      return mistake(QStringLiteral("--tile-memory takes a whole number of MiB, at least %1, "
                                    "not '%2'.")
                         .arg(minimumMiB)
                         .arg(value));
    }
    result.tileMemoryMiB = mib;
  }
  result.platform = parser.value(QStringLiteral("platform"));
  return result;
}
