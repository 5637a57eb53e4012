// A private X server whose screens have device pixel ratios of their own, for the widget tests
// that move a window from one screen to another on Qt's xcb platform. Linked into a test binary,
// it acts before main() when MANDELSCAN_XVFB_SCREENS names a screen layout (the format of the
// offscreen platform's configuration: name, x, y, width and height in logical pixels, and "dpr"
// of each screen). It then starts Xvfb with one X screen that holds a RandR monitor for each
// screen of the layout, at its position and at its size in device pixels, and gives the ratios
// to Qt as its per-screen scale factors (QT_SCREEN_SCALE_FACTORS, by monitor name). Qt keeps a
// screen's top-left corner where the X server has it and divides its size by the factor, so the
// logical desktop is the one the layout describes. DISPLAY names the new server, and the
// platform is xcb (QT_QPA_PLATFORM), whatever the environment said.
//
// The server is stopped by its pid when the process ends, and gets SIGTERM from the kernel if
// the process dies without ending normally (an abort, a sanitizer report, a test timeout).
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Screen {
  QByteArray name;
  int x, y;           // [logical px] = [device px]: Qt keeps a screen's corner unscaled
  int width, height;  // [device px]
  double ratio;
};

// RandR requests, by their minor opcodes, and the layout of what they carry, in the byte order of
// this client.
constexpr std::uint8_t kQueryVersion = 0;
constexpr std::uint8_t kGetScreenResourcesCurrent = 25;
constexpr std::uint8_t kGetMonitors = 42;
constexpr std::uint8_t kSetMonitor = 43;
xcb_extension_t randrExtension = {"RANDR", 0};  // xcb keeps its id here

class Request {
 public:
  explicit Request(std::uint8_t minor) : minor_(minor), bytes_(4, 0) {}  // header: filled by xcb
  Request& Card32(std::uint32_t v) { return Put(&v, 4); }
  Request& Card16(std::uint16_t v) { return Put(&v, 2); }
  Request& Card8(std::uint8_t v) { return Put(&v, 1); }
  std::uint8_t Minor() const { return minor_; }
  std::vector<std::uint8_t>& Bytes() { return bytes_; }

 private:
  Request& Put(const void* v, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(v);
    bytes_.insert(bytes_.end(), p, p + n);
    return *this;
  }
  std::uint8_t minor_;
  std::vector<std::uint8_t> bytes_;
};

template <typename T>
T Field(const void* reply, std::size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const std::uint8_t*>(reply) + offset, sizeof v);
  return v;
}

class XvfbScreens {
 public:
  XvfbScreens() {
    const char* layout = std::getenv("MANDELSCAN_XVFB_SCREENS");
    if (layout == nullptr || *layout == '\0') return;
    const std::vector<Screen> screens = ReadLayout(layout);
    const std::string display = StartServer(screens);
    AddMonitors(display, screens);
    setenv("DISPLAY", display.c_str(), 1);
    QStringList factors;
    for (const Screen& s : screens) {
      factors << QString::fromUtf8(s.name) + '=' + QString::number(s.ratio);
    }
    setenv("QT_SCREEN_SCALE_FACTORS", factors.join(';').toUtf8().constData(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  }

  ~XvfbScreens() { Stop(); }

  XvfbScreens(const XvfbScreens&) = delete;
  XvfbScreens& operator=(const XvfbScreens&) = delete;

 private:
  [[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "Xvfb with screens of their own ratios: %s\n", what.c_str());
    Stop();
    std::_Exit(EXIT_FAILURE);
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

  std::vector<Screen> ReadLayout(const char* path) {
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) Fail(std::string("cannot read ") + path);
    std::vector<Screen> screens;
    for (const QJsonValue& value :
         QJsonDocument::fromJson(file.readAll()).object().value("screens").toArray()) {
      const QJsonObject o = value.toObject();
      const double ratio = o.value("dpr").toDouble(1.0);
      screens.push_back({o.value("name").toString().toUtf8(), o.value("x").toInt(),
                         o.value("y").toInt(),
                         static_cast<int>(std::lround(o.value("width").toInt() * ratio)),
                         static_cast<int>(std::lround(o.value("height").toInt() * ratio)), ratio});
      if (screens.back().name.isEmpty() || screens.back().width <= 0 ||
          screens.back().height <= 0) {
        Fail(std::string("a screen without a name or a size in ") + path);
      }
    }
    if (screens.empty()) Fail(std::string("no screens in ") + path);
    return screens;
  }

  // Starts Xvfb on a free display, one X screen that holds every monitor; returns ":N".
  std::string StartServer(const std::vector<Screen>& screens) {
    int right = 0, bottom = 0;
    for (const Screen& s : screens) {
      right = std::max(right, s.x + s.width);
      bottom = std::max(bottom, s.y + s.height);
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) Fail(std::string("pipe: ") + std::strerror(errno));
    // Everything the child needs is made before the fork: after it, only calls that are safe
    // in a child of a process that may have threads.
    const std::string fd = std::to_string(fds[1]);
    const std::string size = std::to_string(right) + "x" + std::to_string(bottom) + "x24";
    // No reset when the last client leaves: the monitors set up here would be gone.
    const char* argv[] = {"Xvfb",       "-displayfd", fd.c_str(), "-screen",  "0",
                          size.c_str(), "-nolisten",  "tcp",      "-noreset", nullptr};
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) Fail(std::string("fork: ") + std::strerror(errno));
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);  // the test is already gone
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      fcntl(fds[1], F_SETFD, 0);  // the display's descriptor stays open in the server
      execvp(argv[0], const_cast<char* const*>(argv));
      _exit(127);
    }
    close(fds[1]);
    // Xvfb writes the display number once it accepts connections; EOF: it ended.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (number.empty() || number.back() != '\n') {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{fds[0], POLLIN, 0};
      const int ready = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        close(fds[0]);
        Fail("Xvfb did not start within 30 s");
      }
      char c;
      const ssize_t n = read(fds[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(fds[0]);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
          Fail("Xvfb could not be started (is it installed?)");
        }
        Fail(WIFSIGNALED(status)
                 ? "Xvfb ended at its start, by signal " + std::to_string(WTERMSIG(status))
                 : "Xvfb ended at its start, exit status " + std::to_string(WEXITSTATUS(status)));
      }
      number += c;
    }
    close(fds[0]);
    number.pop_back();
    return ":" + number;
  }

  // Sends a RandR request; returns its reply (to be freed), or nullptr for one without.
  void* Send(xcb_connection_t* c, Request& request, bool withReply) {
    std::vector<std::uint8_t>& bytes = request.Bytes();
    bytes.resize((bytes.size() + 3) / 4 * 4, 0);
    iovec parts[3];  // the first two are xcb's own
    parts[2].iov_base = bytes.data();
    parts[2].iov_len = bytes.size();
    xcb_protocol_request_t header{1, &randrExtension, request.Minor(),
                                  withReply ? std::uint8_t{0} : std::uint8_t{1}};
    const unsigned int sequence = xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &header);
    xcb_generic_error_t* error = nullptr;
    void* reply = nullptr;
    if (withReply) {
      reply = xcb_wait_for_reply(c, sequence, &error);
    } else {
      error = xcb_request_check(c, xcb_void_cookie_t{sequence});
    }
    if (error != nullptr) {
      const int code = error->error_code;
      std::free(error);
      Fail("RandR request " + std::to_string(request.Minor()) + " failed with error " +
           std::to_string(code));
    }
    if (withReply && reply == nullptr) Fail("the connection to Xvfb broke");
    return reply;
  }

  // One RandR monitor per screen; the first takes the server's one output and is the primary,
  // so that the output's own monitor, which spans the whole X screen, gives way to it.
  void AddMonitors(const std::string& display, const std::vector<Screen>& screens) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c) != 0) {
      xcb_disconnect(c);
      Fail("cannot connect to Xvfb on " + display);
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &randrExtension);
    if (extension == nullptr || extension->present == 0) Fail("Xvfb has no RandR");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

    Request version(kQueryVersion);
    void* reply = Send(c, version.Card32(1).Card32(5), true);
    const auto major = Field<std::uint32_t>(reply, 8), minor = Field<std::uint32_t>(reply, 12);
    std::free(reply);
    if (major < 1 || (major == 1 && minor < 5)) Fail("Xvfb's RandR has no monitors (before 1.5)");

    Request resources(kGetScreenResourcesCurrent);
    reply = Send(c, resources.Card32(root), true);
    const auto crtcs = Field<std::uint16_t>(reply, 16), outputs = Field<std::uint16_t>(reply, 18);
    const std::uint32_t output = outputs > 0 ? Field<std::uint32_t>(reply, 32 + 4u * crtcs) : 0;
    std::free(reply);
    if (outputs == 0) Fail("Xvfb has no RandR output");

    for (std::size_t i = 0; i < screens.size(); ++i) {
      const Screen& s = screens[i];
      xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
          c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(s.name.size()), s.name.constData()),
          nullptr);
      if (atom == nullptr) Fail("cannot name the monitor " + s.name.toStdString());
      const xcb_atom_t name = atom->atom;
      std::free(atom);
      // A physical size of 96 dots per inch at ratio 1 [mm].
      const auto mm = [&s](int px) {
        return static_cast<std::uint32_t>(std::lround(px * 25.4 / (96.0 * s.ratio)));
      };
      const bool first = i == 0;
      Request monitor(kSetMonitor);
      monitor.Card32(root)
          .Card32(name)
          .Card8(first ? std::uint8_t{1} : std::uint8_t{0})     // primary
          .Card8(0)                                             // not made by the server
          .Card16(first ? std::uint16_t{1} : std::uint16_t{0})  // outputs
          .Card16(static_cast<std::uint16_t>(s.x))
          .Card16(static_cast<std::uint16_t>(s.y))
          .Card16(static_cast<std::uint16_t>(s.width))
          .Card16(static_cast<std::uint16_t>(s.height))
          .Card32(mm(s.width))
          .Card32(mm(s.height));
      if (first) monitor.Card32(output);
      Send(c, monitor, false);
    }

    Request active(kGetMonitors);
    reply = Send(c, active.Card32(root).Card8(1).Card8(0).Card16(0), true);
    const auto monitors = Field<std::uint32_t>(reply, 8 + 4);
    std::free(reply);
    xcb_disconnect(c);
    if (monitors != screens.size()) {
      Fail("Xvfb shows " + std::to_string(monitors) + " monitors, not " +
           std::to_string(screens.size()));
    }
  }

  pid_t pid_ = -1;
};

// Before main(), and so before the test's application connects to a display.
const XvfbScreens kXvfbScreens;

}  // namespace
