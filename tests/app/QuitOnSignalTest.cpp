// The termination signals: the handler's socket, and a real process whose shutdown hangs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/QuitOnSignal.h"
#include "tests/support/CommandOutput.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The sockets this process holds: descriptor -> "socket:[inode]".
std::map<int, std::string> Sockets() {
  std::map<int, std::string> sockets;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.rfind("socket:", 0) == 0) {
      sockets[std::stoi(entry.path().filename().string())] = target;
    }
  }
  return sockets;
}

// The sockets QuitOnTerminationSignals makes, under a fresh application object.
class TerminationSignals : public testing::Test {
 protected:
  void SetUp() override {
    const std::map<int, std::string> before = Sockets();
    QuitOnTerminationSignals();
    for (const auto& [fd, target] : Sockets()) {
      if (before.count(fd) == 0) made.emplace(fd, target);
    }
    ASSERT_EQ(made.size(), 2u);
  }

  int argc = 1;
  char name[10] = "app_tests";
  char* argv[2] = {name, nullptr};
  QCoreApplication app{argc, argv};
  std::map<int, std::string> made;
};

TEST_F(TerminationSignals, HandlerNeverWaitsAndKeepsErrno) {
  // Both ends full: whichever the handler writes to, its byte cannot go through.
  for (const auto& [fd, target] : made) {
    const char block[4096] = {};
    while (send(fd, block, sizeof block, MSG_DONTWAIT) > 0) {
    }
    while (send(fd, block, 1, MSG_DONTWAIT) > 0) {
    }
  }
  alarm(20);  // a handler waiting on the socket ends the test here rather than hanging it
  errno = EDOM;
  raise(SIGTERM);
  const int errnoAfter = errno;
  alarm(0);
  EXPECT_EQ(errnoAfter, EDOM);
  // The event loop still hears of it and returns.
  bool gaveUp = false;
  QTimer::singleShot(20000, [&] {
    gaveUp = true;
    QCoreApplication::exit(1);
  });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_FALSE(gaveUp);
}

TEST_F(TerminationSignals, ProgramsStartedLaterDoNotInheritTheSocket) {
  int status = -1;
  const std::string text = CommandOutput("ls -l /proc/self/fd", status);
  ASSERT_EQ(status, 0);
  ASSERT_NE(text.find(" 0 -> "), std::string::npos) << text;  // the listing is the child's
  for (const auto& [fd, target] : made) EXPECT_EQ(text.find(target), std::string::npos) << text;
}

// A running HangingShutdown: its process id and the reading end of its stdout.
class HangingProgram {
 public:
  explicit HangingProgram(const char* option = nullptr) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    char path[] = HANGING_SHUTDOWN;
    std::string optionText = option != nullptr ? option : "";
    char* args[] = {path, option != nullptr ? optionText.data() : nullptr, nullptr};
    if (posix_spawn(&pid, path, &actions, nullptr, args, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    stdoutFd = out[0];
  }

  ~HangingProgram() {
    if (pid > 0 && !reaped) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (stdoutFd >= 0) close(stdoutFd);
  }

  // Reads its stdout until `line` has come, it closed stdout (it ended) or `limit` passed.
  bool WaitForLine(const std::string& line, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const Clock::time_point deadline = Clock::now() + limit;
    while (said.find(line + "\n") == std::string::npos) {
      if (!Read(deadline)) return false;
    }
    return true;
  }

  // Waits until it has ended, at most `limit`; its wait status, or -1.
  int WaitForEnd(std::chrono::seconds limit = std::chrono::seconds(30)) {
    const Clock::time_point deadline = Clock::now() + limit;
    while (Read(deadline)) {
    }
    if (Clock::now() >= deadline) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;  // stdout closed: it has gone
    reaped = true;
    return status;
  }

  pid_t pid = -1;
  std::string said;

 private:
  // One read; false at the end of its output or at the deadline.
  bool Read(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{stdoutFd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buffer[256];
    const ssize_t n = read(stdoutFd, buffer, sizeof buffer);
    if (n <= 0) return false;
    said.append(buffer, static_cast<size_t>(n));
    return true;
  }

  int stdoutFd = -1;
  bool reaped = false;
};

TEST(TerminationSignal, SecondSignalEndsAShutdownThatHangs) {
  struct Case {
    int first, second;
  };
  for (const Case c : {Case{SIGTERM, SIGTERM}, Case{SIGINT, SIGINT}, Case{SIGTERM, SIGINT},
                       Case{SIGINT, SIGTERM}}) {
    SCOPED_TRACE(std::string(strsignal(c.first)) + ", then " + strsignal(c.second));
    HangingProgram program;
    ASSERT_GT(program.pid, 0);
    ASSERT_TRUE(program.WaitForLine("running")) << program.said;
    // The first ends the event loop in order...
    ASSERT_EQ(kill(program.pid, c.first), 0);
    ASSERT_TRUE(program.WaitForLine("shutting down")) << program.said;
    // ...the second ends the process, which would otherwise wait forever.
    ASSERT_EQ(kill(program.pid, c.second), 0);
    const int status = program.WaitForEnd();
    ASSERT_NE(status, -1) << "still running after the second signal";
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.second);
  }
}

// One signal is enough: a loop that never hears of it, or a shutdown that never ends, is cut
// short by the grace period, and the process ends as that signal ends it.
TEST(TerminationSignal, OneSignalEndsABlockedLoopOrAHangingShutdownInTime) {
  struct Case {
    const char* option;  // null: the loop returns, the shutdown after it hangs
    int signal;
  };
  const Case cases[] = {{"--blocked-loop", SIGTERM},
                        {"--blocked-loop", SIGINT},
                        {"--blocked-loop", SIGHUP},
                        {nullptr, SIGTERM},
                        {nullptr, SIGHUP}};
  // All at once: each waits out the grace period.
  std::vector<std::unique_ptr<HangingProgram>> programs;
  for (const Case& c : cases) {
    programs.push_back(std::make_unique<HangingProgram>(c.option));
    ASSERT_GT(programs.back()->pid, 0);
    ASSERT_TRUE(programs.back()->WaitForLine("running")) << programs.back()->said;
  }
  const Clock::time_point sent = Clock::now();
  for (size_t i = 0; i < programs.size(); ++i)
    ASSERT_EQ(kill(programs[i]->pid, cases[i].signal), 0);
  for (size_t i = 0; i < programs.size(); ++i) {
    const Case& c = cases[i];
    HangingProgram& program = *programs[i];
    SCOPED_TRACE(std::string(c.option != nullptr ? c.option : "hanging shutdown") + ", " +
                 strsignal(c.signal));
    const int status = program.WaitForEnd(std::chrono::seconds(kShutdownGraceSeconds + 5));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
    ASSERT_NE(status, -1) << "still running after one signal";
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.signal);
    // Not before the grace period: an orderly end still has all of it.
    EXPECT_GE(took.count(), (kShutdownGraceSeconds - 1) * 1000);
    EXPECT_EQ(program.said.find("shutting down") != std::string::npos, c.option == nullptr)
        << program.said;
  }
}

}  // namespace
