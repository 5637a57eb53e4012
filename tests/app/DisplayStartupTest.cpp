// Opening the display: the held messages, from any thread, and the fatal ones; the platform
// choice given to Qt as an argument.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/DisplayStartup.h"
#include "tests/support/CommandOutput.h"

namespace {

// What reaches the handler in place before the guard.
std::mutex recordedMutex;
std::vector<std::string> recorded;

void Record(QtMsgType, const QMessageLogContext&, const QString& text) {
  const std::lock_guard lock(recordedMutex);
  recorded.push_back(text.toStdString());
}

TEST(DisplayOpeningGuard, HoldsMessagesFromEveryThreadAndPassesThemOnOnce) {
  recorded.clear();
  const QtMessageHandler original = qInstallMessageHandler(Record);
  auto guard = std::make_unique<DisplayOpeningGuard>();
  // Several threads log while the guard holds messages back, and go on while it goes.
  constexpr int kThreads = 4;
  constexpr int kMessages = 20000;
  std::atomic<int> given{0};
  std::atomic<int> started{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &given, &started] {
      started.fetch_add(1);
      while (started.load() < kThreads) std::this_thread::yield();  // all at once
      for (int m = 0; m < kMessages; ++m) {
        qWarning("thread %d message %d", t, m);
        given.fetch_add(1);
      }
    });
  }
  while (given.load() < kThreads * kMessages / 2) std::this_thread::yield();
  {
    const std::lock_guard lock(recordedMutex);
    EXPECT_TRUE(recorded.empty());  // still held
  }
  guard.reset();
  for (std::thread& t : threads) t.join();
  qInstallMessageHandler(original);

  // Every message once, each thread's in the order given.
  ASSERT_EQ(recorded.size(), static_cast<size_t>(kThreads * kMessages));
  std::vector<int> next(kThreads, 0);
  for (const std::string& text : recorded) {
    int t = -1;
    int m = -1;
    ASSERT_EQ(std::sscanf(text.c_str(), "thread %d message %d", &t, &m), 2) << text;
    ASSERT_EQ(m, next[static_cast<size_t>(t)]) << text;
    ++next[static_cast<size_t>(t)];
  }
}

TEST(DisplayOpeningGuard, FatalMessagesAboutThePlatformAndOfOtherKinds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* const kNoPlatform =
      "This application failed to start because no Qt platform plugin could be initialized. "
      "Reinstalling the application may fix this problem.\n\nAvailable platform plugins are: "
      "xcb, offscreen.";
  // The platform's failure: one line and status 1, with the first warning as the reason.
  EXPECT_EXIT(
      {
        DisplayOpeningGuard guard;
        qDebug("loading the plugin");
        qWarning("could not connect to display :99");
        qWarning("a later warning");
        qFatal("%s", kNoPlatform);
      },
      testing::ExitedWithCode(1),
      "^mandelscan: cannot open a display \\(could not connect to display :99\\)\n$");
  // Qt's notices that come first whatever the display (a locale that is not UTF-8, as Qt 6.8
  // says it, and the runtime directory) are not the reason.
  EXPECT_EXIT(
      {
        DisplayOpeningGuard guard;
        qWarning(
            "Detected locale \"C\" with character encoding \"ANSI_X3.4-1968\", which is "
            "not UTF-8.\nQt depends on a UTF-8 locale, and has switched to \"C.UTF-8\" "
            "instead.");
        qWarning("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'");
        qWarning("could not connect to display :99");
        qFatal("%s", kNoPlatform);
      },
      testing::ExitedWithCode(1),
      "^mandelscan: cannot open a display \\(could not connect to display :99\\)\n$");
  EXPECT_EXIT(
      {
        DisplayOpeningGuard guard;
        qWarning(
            "Detected locale \"C\" with character encoding \"ANSI_X3.4-1968\", which is "
            "not UTF-8.");
        qFatal("%s", kNoPlatform);
      },
      testing::ExitedWithCode(1),
      "^mandelscan: cannot open a display \\(This application failed to start because no Qt "
      "platform plugin could be initialized.*\\)\n$");
  // Without a warning before it, Qt's own first line is the reason.
  EXPECT_EXIT(
      {
        DisplayOpeningGuard guard;
        qFatal("%s", kNoPlatform);
      },
      testing::ExitedWithCode(1),
      "^mandelscan: cannot open a display \\(This application failed to start because no Qt "
      "platform plugin could be initialized. Reinstalling the application may fix this "
      "problem.\\)\n$");
  // Any other fatal message is said as it is, after what was held, and Qt aborts.
  EXPECT_EXIT(
      {
        DisplayOpeningGuard guard;
        qWarning("a held warning");
        qFatal("Out of memory in QImage::QImage, line 12");
      },
      testing::KilledBySignal(SIGABRT),
      "^a held warning\nOut of memory in QImage::QImage, line 12\n$");
}

TEST(QtArguments, ThePlatformGoesToQtAndNotToProgramsStartedLater) {
  unsetenv("QT_QPA_PLATFORM");
  char program[] = "mandelscan";
  char option[] = "--tile-memory";
  char value[] = "64";
  char* argv[] = {program, option, value, nullptr};

  QtArguments unchanged(3, argv, QByteArray());
  ASSERT_EQ(unchanged.Count(), 3);
  EXPECT_STREQ(unchanged.Values()[2], "64");
  EXPECT_EQ(unchanged.Values()[3], nullptr);

  // Qt takes the first entry of the list it can start, and leaves the program's own arguments.
  QtArguments arguments(3, argv, "nosuchplatform;offscreen");
  ASSERT_EQ(arguments.Count(), 5);
  QGuiApplication app(arguments.Count(), arguments.Values());
  EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
  EXPECT_EQ(QCoreApplication::arguments(), QStringList({"mandelscan", "--tile-memory", "64"}));
  EXPECT_FALSE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));
  int status = -1;
  const std::string environment = CommandOutput("env", status);
  ASSERT_EQ(status, 0);
  EXPECT_NE(environment.find("PATH="), std::string::npos);
  EXPECT_EQ(environment.find("QT_QPA_PLATFORM"), std::string::npos) << environment;
}

}  // namespace
