// A long random session on the real windows: presses, moves and releases of all three buttons
// anywhere (far outside the window and at the ends of the int range too), wheel bursts against
// both zoom limits, timer ticks, resizes down to nothing and back, reset, copy, slider changes
// and Julia constants, mixed from fixed seeds. After every event the views and the painters must
// stay within their limits, and the tiles within the bound on their memory; once the events stop,
// each picture must complete in as many ticks as its missing tiles need at 16 per paint. The
// sessions run with the default bound and again with one that holds about two layers, so that
// tiles are released all the time.
#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QSlider>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/support/CountingCanvas.h"
#include "tests/support/TestApplication.h"
#include "tests/ui/WindowsFixture.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Events per seed; fewer under the sanitizers, which make every tile several times dearer.
constexpr int kEventsPerSeed = kSanitized ? 3000 : 12000;

// A fractal painter that records what its full paints return and, before each, how many tiles
// the layer it is about to paint still lacks (0 when its cached layer already covers the view).
template <typename Painter>
class Recording : public Painter {
 public:
  using Painter::Painter;

  int paints = 0;
  std::vector<int> strayStatuses;  // anything but 0 and 2
  std::int64_t missingBefore = 0;  // of the latest paint

  int Paint(MapRect plane, TCanvas* canvas, TRect dest) override {
    missingBefore = MissingTiles(plane, dest);
    const int status = Painter::Paint(plane, canvas, dest);
    ++paints;
    if (status != kComplete && status != kBudgetSpent) strayStatuses.push_back(status);
    return status;
  }

  int Tiles() const {
    int n = 0;
    for (const VirtualMegaCanvas& c : Stores()) n += c.TileCount();
    return n;
  }

  // What all the painter's canvases hold by their counters [bytes].
  std::int64_t Bytes() const {
    std::int64_t bytes = 0;
    for (const VirtualMegaCanvas& c : this->Canvases()) bytes += BytesOf(c);
    if constexpr (std::is_same_v<Painter, CJuliaPainter>) {
      for (const VirtualMegaCanvas& c : this->JuliaCanvases()) bytes += BytesOf(c);
    }
    return bytes;
  }

  // The canvases this painter reads: the Julia stores of a Julia painter.
  auto& Stores() const {
    if constexpr (std::is_same_v<Painter, CJuliaPainter>) {
      return this->JuliaCanvases();
    } else {
      return this->Canvases();
    }
  }

 private:
  std::int64_t MissingTiles(MapRect plane, TRect dest) {
    const double across = static_cast<double>(dest.Right) - dest.Left;
    if (!(plane.right - plane.left > 0) || !(plane.bottom - plane.top > 0) || across <= 0 ||
        static_cast<double>(dest.Bottom) - dest.Top <= 0) {
      return 0;
    }
    double p = across / (plane.right - plane.left);
    MapRect area = plane;
    const int level = this->ChooseLevel(p, area);
    if (level == this->LayerLevel() && area.left >= this->LayerRect().left &&
        area.top >= this->LayerRect().top && area.right <= this->LayerRect().right &&
        area.bottom <= this->LayerRect().bottom) {
      return 0;
    }
    // The layer's 256-pixel snapping keeps it on whole tiles.
    const auto tile = [](double v, bool up) {
      const double t = (up ? std::ceil(v / 256) : std::floor(v / 256)) * 4;
      return static_cast<int>(std::clamp(t, -33554432.0, 33554432.0));
    };
    std::int64_t missing = 0;
    for (int ty = tile(area.top, false); ty < tile(area.bottom, true); ++ty)
      for (int tx = tile(area.left, false); tx < tile(area.right, true); ++tx)
        missing += Stores()[level].StoredTile(tx, ty) == nullptr;
    return missing;
  }
};

using RecordingMandelbrot = Recording<CMandelbrotPainter>;
using RecordingJulia = Recording<CJuliaPainter>;

class Stress : public testing::Test {
 protected:
  explicit Stress(std::int64_t tileMemory = TileMemory::DefaultLimit())
      : memory(tileMemory), mandelbrot(memory), julia(memory) {}

  void SetUp() override {
    TestApplication::Instance().reports.clear();
    CreateWindows(&mandelbrot, &julia);
  }

  void TearDown() override { DeleteWindows(); }

  void Run(unsigned seed);

  TileMemory memory;
  RecordingMandelbrot mandelbrot;
  RecordingJulia julia;
};

// One random session: its seed, and its bound on tile memory, the default or one with room for
// about two layers of the largest window (one window filling in while the other holds its layer,
// and little more).
struct SessionCase {
  unsigned seed;
  bool bounded;
};

void PrintTo(const SessionCase& c, std::ostream* os) {
  *os << "seed " << c.seed << (c.bounded ? ", two layers" : ", the default bound");
}

std::string SessionName(const testing::TestParamInfo<SessionCase>& info) {
  return (info.param.bounded ? "TwoLayersSeed" : "DefaultBoundSeed") +
         std::to_string(info.param.seed);
}

class RandomSession : public Stress, public testing::WithParamInterface<SessionCase> {
 protected:
  RandomSession()
      : Stress(GetParam().bounded
                   ? 2 * TileMemory::LayerBytes(TScanForm::kClientWidth, TScanForm::kClientHeight)
                   : TileMemory::DefaultLimit()) {}
};

class Session {
 public:
  Session(unsigned seed, RecordingMandelbrot& m, RecordingJulia& j, const TileMemory& t)
      : random(seed), mandelbrot(m), julia(j), memory(t) {}

  int events = 0;
  int ticks = 0;

  void Step();
  void Check(const char* what);

 private:
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }
  double Real(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(random);
  }

  TScanForm* AnyForm() {
    return Pick(0, 1) == 0 ? static_cast<TScanForm*>(FormMandelbrotScan) : FormJuliaScan;
  }

  // Mostly inside the window, sometimes far outside, sometimes at the ends of the int range.
  int Coordinate(int extent) {
    switch (Pick(0, 11)) {
      case 0:
        return Pick(-1000000, 1000000);
      case 1:
        return INT_MAX - Pick(0, 2);
      case 2:
        return INT_MIN + Pick(0, 2);
      case 3:
        return Pick(INT_MIN, INT_MAX);
      default:
        return Pick(-20, extent + 20);
    }
  }

  // Event positions are doubles: besides the ints above, some lie beyond the int range.
  double EventCoordinate(int extent) {
    switch (Pick(0, 15)) {
      case 0:
        return 1e10;
      case 1:
        return -3e9;
      case 2:
        return Real(-0.999, 0.999);
      default:
        return static_cast<double>(Coordinate(extent));
    }
  }

  TMouseButton Button() {
    static constexpr TMouseButton kButtons[] = {mbLeft, mbMiddle, mbRight};
    return kButtons[Pick(0, 2)];
  }

  static Qt::MouseButton QtButton(TMouseButton b) {
    return b == mbLeft ? Qt::LeftButton : b == mbMiddle ? Qt::MiddleButton : Qt::RightButton;
  }

  void Mouse(TScanForm* f, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
             double x, double y) {
    QMouseEvent e(type, QPointF(x, y), QPointF(x, y), button, held, Qt::NoModifier);
    QApplication::sendEvent(f->Image1, &e);
    Note(type == QEvent::MouseButtonPress     ? "press event"
         : type == QEvent::MouseButtonRelease ? "release event"
                                              : "move event");
  }

  void Wheel(TScanForm* f, int delta) {
    SendWheel(f, {0, delta});
    Note("wheel event");
  }

  void Tick(TScanForm* f) {
    f->Timer1Timer(f->Timer1);
    ++ticks;
    Note("tick");
  }

  void Note(const char* what) {
    ++events;
    Check(what);
  }

  void DragEvents();
  void DragCalls();
  void WheelBurst();

  std::mt19937 random;
  RecordingMandelbrot& mandelbrot;
  RecordingJulia& julia;
  const TileMemory& memory;
  int mandelbrotTiles = 0;
  std::int64_t released = 0;
  bool resizing = false;  // inside a shrink, which does not nest

 public:
};

void Session::Check(const char* what) {
  for (TScanForm* f :
       {static_cast<TScanForm*>(FormMandelbrotScan), static_cast<TScanForm*>(FormJuliaScan)}) {
    ASSERT_GE(f->Scale(), f->minScale) << what << " at event " << events;
    ASSERT_LE(f->Scale(), f->maxScale) << what << " at event " << events;
    // From 42 a refused step leaves the level alone: one step beyond the limits at most.
    ASSERT_GE(f->ZoomLevel(), 19) << what << " at event " << events;
    ASSERT_LE(f->ZoomLevel(), 120) << what << " at event " << events;
  }
  ASSERT_TRUE(mandelbrot.strayStatuses.empty()) << what << ": " << mandelbrot.strayStatuses[0];
  ASSERT_TRUE(julia.strayStatuses.empty()) << what << ": " << julia.strayStatuses[0];
  // Mandelbrot tiles are given back only to stay within the bound, which holds them all.
  ASSERT_LE(memory.Used(), memory.Limit()) << what << " at event " << events;
  ASSERT_EQ(memory.Used(), mandelbrot.Bytes() + julia.Bytes()) << what << " at event " << events;
  ASSERT_GE(mandelbrot.Tiles(), mandelbrotTiles - (memory.Released() - released))
      << what << " at event " << events;
  mandelbrotTiles = mandelbrot.Tiles();
  released = memory.Released();
  ASSERT_TRUE(TestApplication::Instance().reports.empty())
      << what << ": " << TestApplication::Instance().reports.front();
}

// Press, a run of moves with the button held, release: through Qt's events to the image. Most
// drags move the pointer a little at a time near the window, as a hand does; one in four jumps
// anywhere, far outside the window and beyond the int range included.
void Session::DragEvents() {
  TScanForm* f = AnyForm();
  const Qt::MouseButton b = QtButton(Button());
  const bool wild = Pick(0, 3) == 0;
  double x = wild ? EventCoordinate(632) : Pick(0, 631);
  double y = wild ? EventCoordinate(476) : Pick(0, 475);
  Mouse(f, QEvent::MouseButtonPress, b, b, x, y);
  for (int n = Pick(0, 25); n > 0; --n) {
    x = wild ? EventCoordinate(632) : x + Pick(-60, 60);
    y = wild ? EventCoordinate(476) : y + Pick(-60, 60);
    Mouse(f, QEvent::MouseMove, Qt::NoButton, b, x, y);
    if (Pick(0, 15) == 0) Tick(f);  // ticks fall between the moves of a long drag
  }
  if (Pick(0, 7) != 0) {  // sometimes the release never comes
    Mouse(f, QEvent::MouseButtonRelease, b, Qt::NoButton, x, y);
  }
}

// The same through the handlers themselves, which take any int.
void Session::DragCalls() {
  TScanForm* f = AnyForm();
  const TMouseButton b = Button();
  const bool wild = Pick(0, 2) == 0;
  int x = wild ? Coordinate(632) : Pick(0, 631);
  int y = wild ? Coordinate(476) : Pick(0, 475);
  f->Image1MouseDown(f->Image1, b, {}, x, y);
  Note("MouseDown");
  for (int n = Pick(0, 25); n > 0; --n) {
    x = wild ? Coordinate(632) : x + Pick(-60, 60);
    y = wild ? Coordinate(476) : y + Pick(-60, 60);
    f->Image1MouseMove(f->Image1, {}, x, y);
    Note("MouseMove");
  }
  // Another button's release may end it, or none.
  if (Pick(0, 5) != 0) {
    f->Image1MouseUp(f->Image1, Pick(0, 3) == 0 ? Button() : b, {}, x, y);
    Note("MouseUp");
  }
}

// Runs of notches, long enough to hit either zoom limit and keep pushing against it.
void Session::WheelBurst() {
  TScanForm* f = AnyForm();
  const bool up = Pick(0, 1) == 0;
  const bool toTheLimit = Pick(0, 3) == 0;
  const int notches = toTheLimit ? Pick(60, 130) : Pick(1, 12);
  if (Pick(0, 1) == 0) {
    for (int i = 0; i < notches; ++i) {
      bool handled = false;
      if (up) {
        f->FormMouseWheelUp(f, {}, QPoint(), handled);
      } else {
        f->FormMouseWheelDown(f, {}, QPoint(), handled);
      }
      Note(up ? "WheelUp" : "WheelDown");
    }
    return;
  }
  static constexpr int kDeltas[] = {120, 120, 240, 1200, 15, 59, 61, 119, 121, 1199, 12000};
  for (int i = 0; i < notches; i += 1 + Pick(0, 10)) {
    const int delta = kDeltas[Pick(0, 10)];
    Wheel(f, up ? delta : -delta);
  }
  // Whole bursts in one event, down to the ends of the int range.
  if (toTheLimit && Pick(0, 1) == 0) Wheel(f, up ? INT_MAX : INT_MIN);
}

void Session::Step() {
  switch (Pick(0, 19)) {
    case 0:
    case 1:
    case 2:
      DragEvents();
      break;
    case 3:
    case 4:
      DragCalls();
      break;
    case 5:
    case 6:
      WheelBurst();
      break;
    case 7:
    case 8:
    case 9:
    case 10: {
      TScanForm* f = AnyForm();
      for (int n = Pick(1, 6); n > 0; --n) Tick(f);
      break;
    }
    case 11: {  // a stray event: press, release or move alone
      TScanForm* f = AnyForm();
      const QEvent::Type types[] = {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                    QEvent::MouseMove};
      const QEvent::Type type = types[Pick(0, 2)];
      const Qt::MouseButton b = type == QEvent::MouseMove ? Qt::NoButton : QtButton(Button());
      Mouse(f, type, b, type == QEvent::MouseButtonRelease ? Qt::NoButton : b, EventCoordinate(632),
            EventCoordinate(476));
      break;
    }
    case 12: {
      // Shrink, down to nothing, live with it for a few steps, and most often grow back.
      TScanForm* f = AnyForm();
      switch (Pick(0, 2)) {
        case 0:
          f->resize(0, 0);
          break;
        case 1:
          f->resize(Pick(0, 3), Pick(0, 3));
          break;
        default:
          f->resize(Pick(0, 700), Pick(0, 520));
          break;
      }
      Note("resize");
      if (!resizing) {
        resizing = true;
        for (int n = Pick(0, 3); n > 0; --n) Step();
        resizing = false;
      }
      if (Pick(0, 7) != 0) {
        f->resize(TScanForm::kClientWidth, TScanForm::kClientHeight);
        Note("resize back");
      }
      break;
    }
    case 13:
      AnyForm()->MenuReset->trigger();
      Note("reset");
      break;
    case 14:
      AnyForm()->MenuCopy->trigger();
      Note("copy");
      break;
    case 15:
      Form1->TrackBar1->setValue(Pick(0, 20));
      Note("gamma slider");
      break;
    case 16:
      Form1->TrackBar2->setValue(Pick(-20, 330));
      Note("hue slider");
      break;
    case 17: {
      double cx = Real(-2.5, 2.5);
      double cy = Real(-2.5, 2.5);
      if (Pick(0, 5) == 0) {
        const double wild[] = {1e300,         -1e300, 3e9,
                               -2147483648.0, 0.0,    std::numeric_limits<double>::infinity()};
        cx = wild[Pick(0, 5)];
        cy = -wild[Pick(0, 5)];
      }
      FormJuliaScan->SetJuliaConstant(cx, cy);
      Note("Julia constant");
      ASSERT_EQ(julia.Tiles(), 0);
      break;
    }
    case 18:
      Pick(0, 1) == 0 ? FormJuliaScan->hide() : FormJuliaScan->show();
      Note("show/hide");
      break;
    default:
      Form1->MenuReset->trigger();
      Note("colour reset");
      break;
  }
}

void Stress::Run(unsigned seed) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  Session session(seed, mandelbrot, julia, memory);
  while (session.events < kEventsPerSeed && !HasFatalFailure()) session.Step();
  ASSERT_FALSE(HasFatalFailure());

  // Once the events stop, each picture completes on the tick that computes its last missing
  // tile, 16 tiles per tick; one tick when nothing is missing.
  const auto settle = [](TScanForm* f, auto& painter, const char* name) {
    SCOPED_TRACE(name);
    if (!f->Dirty()) return;
    const int firstPaint = painter.paints + 1;
    std::int64_t missing = -1;
    int ticks = 0;
    while (f->Dirty() && ticks < 100000) {
      f->Timer1Timer(f->Timer1);
      if (painter.paints == firstPaint) missing = painter.missingBefore;
      ++ticks;
    }
    ASSERT_FALSE(f->Dirty());
    EXPECT_EQ(ticks, std::max<std::int64_t>(1, (missing + 15) / 16)) << missing << " missing";
    EXPECT_TRUE(painter.strayStatuses.empty());
  };
  settle(FormMandelbrotScan, mandelbrot, "Mandelbrot window");
  settle(FormJuliaScan, julia, "Julia window");
  // Idle ticks do nothing.
  const int paints = mandelbrot.paints + julia.paints;
  FormMandelbrotScan->Timer1Timer(FormMandelbrotScan->Timer1);
  FormJuliaScan->Timer1Timer(FormJuliaScan->Timer1);
  EXPECT_EQ(mandelbrot.paints + julia.paints, paints);
  EXPECT_TRUE(TestApplication::Instance().reports.empty());
  RecordProperty("events", session.events);
  RecordProperty("ticks", session.ticks);
  RecordProperty("released", static_cast<int>(memory.Released()));
}

TEST_P(RandomSession, KeepsEveryLimitAndCompletesThePictures) {
  Run(GetParam().seed);
  // Under the small bound, tiles were released all along.
  if (GetParam().bounded) {
    EXPECT_GT(memory.Released(), kEventsPerSeed / 20);
  }
}

INSTANTIATE_TEST_SUITE_P(Sessions, RandomSession,
                         testing::Values(SessionCase{1u, false}, SessionCase{20150401u, false},
                                         SessionCase{7u, false}, SessionCase{99u, false},
                                         SessionCase{1u, true}, SessionCase{20150401u, true}),
                         SessionName);

}  // namespace

// Faults the sessions above ran into, pinned down one by one.

TEST_F(Stress, WheelDeltaAtTheEndOfTheIntRangeZoomsTheRightWay) {
  TScanForm* f = FormMandelbrotScan;
  // Half a notch left over, then the largest delta there is: all the way in, not out.
  SendWheel(f, {0, 60});
  SendWheel(f, {0, INT_MAX});
  EXPECT_EQ(f->ZoomLevel(), 120);
  EXPECT_EQ(f->Scale(), 1000000.0);
  SendWheel(f, {0, -60});
  SendWheel(f, {0, INT_MIN});
  EXPECT_EQ(f->ZoomLevel(), 19);
  EXPECT_EQ(f->Scale(), 10.0);
  // Nothing is lost on the way: the deltas so far add up to -1, so 119 more down make a notch
  // (refused at the limit) and the next 120 up one step in.
  SendWheel(f, {0, -119});
  EXPECT_EQ(f->ZoomLevel(), 19);
  SendWheel(f, {0, 120});
  EXPECT_EQ(f->ZoomLevel(), 20);
}

TEST_F(Stress, PointerBeyondTheIntRangeDragsTheRightWay) {
  TScanForm* f = FormMandelbrotScan;
  const auto mouse = [f](QEvent::Type type, Qt::MouseButtons held, double x, double y) {
    QMouseEvent e(type, QPointF(x, y), QPointF(x, y),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(f->Image1, &e);
  };
  // The pointer far to the right and below pulls the picture that way: the offsets fall as far
  // as they go.
  mouse(QEvent::MouseButtonPress, Qt::LeftButton, 0, 0);
  mouse(QEvent::MouseMove, Qt::LeftButton, 1e10, 3e9);
  EXPECT_EQ(f->OffsetX(), INT_MIN);
  EXPECT_EQ(f->OffsetY(), INT_MIN);
  mouse(QEvent::MouseButtonRelease, Qt::NoButton, 1e10, 3e9);
  EXPECT_FALSE(f->Dragging());
}
