// What the fractal painters keep in their tile stores over a session: Julia tiles live only as
// long as their constant, Mandelbrot tiles grow with the area explored and with nothing else,
// until the bound that both painters share releases the least recently used.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "canvas/TileMemory.h"
#include "gfx/TBitmap.h"
#include "painters/CJuliaPainter.h"
#include "painters/CMandelbrotPainter.h"

namespace {

constexpr int kWidth = 632;  // the designed client area of a set window
constexpr int kHeight = 476;

// A window's view: scale [client px / plane unit] and offset [scaled px] of the top-left corner.
struct View {
  double scale;
  int offsetX;
  int offsetY;

  MapRect World() const {
    const double r = 1.0 / scale;
    return MapRect{offsetX * r, offsetY * r, (offsetX + kWidth) * r, (offsetY + kHeight) * r};
  }
};

constexpr View kHome{128.0, -320, -240};

class Screen {
 public:
  Screen() {
    picture.SetWidth(kWidth);
    picture.SetHeight(kHeight);
  }

  const QImage& Image() const { return picture.Picture(); }
  TCanvas* Canvas() { return picture.Canvas(); }

  // Full paints of the view until one completes, as the window's ticks make them; the number
  // of paints it took.
  int PaintUntilDone(CLayerCashedPainter& painter, const View& view) {
    for (int paints = 1; paints <= 1000; ++paints) {
      const int status =
          painter.Paint(view.World(), picture.Canvas(), TRect{0, 0, kWidth, kHeight});
      if (status == kComplete) return paints;
      EXPECT_EQ(status, 2);
    }
    ADD_FAILURE() << "the picture never completed";
    return -1;
  }

 private:
  TBitmap picture;
};

struct Footprint {
  std::vector<int> tiles;  // per level
  std::vector<int> tables;
  bool operator==(const Footprint&) const = default;
};

template <typename Canvas>
Footprint FootprintOf(const std::array<Canvas, CMandelbrotPainter::kLevels>& canvases) {
  Footprint f;
  for (const Canvas& c : canvases) {
    f.tiles.push_back(c.TileCount());
    f.tables.push_back(c.TableCount());
  }
  return f;
}

int Total(const std::vector<int>& counts) {
  int sum = 0;
  for (int n : counts) sum += n;
  return sum;
}

// A few views at different levels: home (level 7), zoomed in off-centre, zoomed out.
const View kTour[] = {kHome, {1024.0, 200, -900}, {10.0, -320, -240}, {45000.0, -33000, 400}};

TEST(PainterMemory, JuliaConstantChangeFreesEveryTileAndTable) {
  TileMemory memory;
  CJuliaPainter julia(memory);
  Screen screen;
  for (const View& v : kTour) screen.PaintUntilDone(julia, v);
  const Footprint before = FootprintOf(julia.JuliaCanvases());
  EXPECT_EQ(before.tiles[7], 128);  // home: a 1024 x 512 layer
  EXPECT_GT(Total(before.tiles), 128);
  EXPECT_GT(Total(before.tables), 0);

  julia.SetConstant(-0.75, 0.1);
  for (const JuliaCanvas& c : julia.JuliaCanvases()) {
    EXPECT_EQ(c.Root(), nullptr);
    EXPECT_EQ(c.TileCount(), 0);
    EXPECT_EQ(c.TableCount(), 0);
  }
  // The Julia painter never fills the Mandelbrot stores it inherits.
  EXPECT_EQ(Total(FootprintOf(julia.Canvases()).tiles), 0);
  EXPECT_EQ(Total(FootprintOf(julia.Canvases()).tables), 0);
}

TEST(PainterMemory, RepeatedConstantChangesDoNotGrowTheStores) {
  TileMemory memory;
  CJuliaPainter julia(memory);
  Screen screen;
  // The same constant twice in a row still starts from empty stores.
  const std::pair<double, double> constants[] = {{0.0, 0.0},    {-0.75, 0.0},  {0.285, 0.01},
                                                 {0.285, 0.01}, {-0.8, 0.156}, {-2.0, 0.0}};
  Footprint first;
  for (const auto& [cx, cy] : constants) {
    SCOPED_TRACE(cx);
    julia.SetConstant(cx, cy);
    // Every tile of the home layer is computed again, 16 per paint.
    EXPECT_EQ(screen.PaintUntilDone(julia, kHome), 8);
    for (const View& v : kTour) screen.PaintUntilDone(julia, v);
    const Footprint now = FootprintOf(julia.JuliaCanvases());
    if (first.tiles.empty()) first = now;
    EXPECT_EQ(now, first);
  }
  EXPECT_EQ(Total(FootprintOf(julia.Canvases()).tiles), 0);
}

// The 64 x 64 tiles a layer of the given level covers.
using TileSet = std::set<std::pair<int, int>>;
void AddLayerTiles(TileSet& tiles, const MapRect& layer) {
  const int tx0 = static_cast<int>(std::floor(layer.left / 64));
  const int ty0 = static_cast<int>(std::floor(layer.top / 64));
  const int tx1 = static_cast<int>(std::ceil(layer.right / 64));
  const int ty1 = static_cast<int>(std::ceil(layer.bottom / 64));
  for (int ty = ty0; ty < ty1; ++ty)
    for (int tx = tx0; tx < tx1; ++tx) tiles.emplace(tx, ty);
}

TEST(PainterMemory, MandelbrotTilesGrowOnlyWithTheAreaExplored) {
  TileMemory memory;
  CMandelbrotPainter mandelbrot(memory);
  Screen screen;
  const auto tilesAt = [&](int level) { return mandelbrot.Canvases()[level].TileCount(); };

  EXPECT_EQ(screen.PaintUntilDone(mandelbrot, kHome), 8);
  EXPECT_EQ(tilesAt(7), 128);
  const Footprint home = FootprintOf(mandelbrot.Canvases());
  EXPECT_EQ(Total(home.tiles), 128);

  // Painting the explored view again, recoloured, or moved within its layer adds nothing.
  EXPECT_EQ(screen.PaintUntilDone(mandelbrot, kHome), 1);
  mandelbrot.SetHue(200);
  mandelbrot.SetGamma(0.6);
  EXPECT_EQ(screen.PaintUntilDone(mandelbrot, kHome), 1);
  EXPECT_EQ(screen.PaintUntilDone(mandelbrot, View{128.0, -310, -240}), 1);
  EXPECT_EQ(FootprintOf(mandelbrot.Canvases()), home);

  // 300 px to the right: the layer moves from x -512..512 to -256..768, four new tile columns
  // of eight tiles; panning back needs nothing new.
  EXPECT_EQ(screen.PaintUntilDone(mandelbrot, View{128.0, -20, -240}), 2);
  EXPECT_EQ(tilesAt(7), 128 + 32);
  EXPECT_EQ(screen.PaintUntilDone(mandelbrot, kHome), 1);
  EXPECT_EQ(tilesAt(7), 128 + 32);

  // A random walk of pans and zooms: each level stores exactly the tiles of the layers shown
  // at that level, however often they were shown.
  TileSet shown[CMandelbrotPainter::kLevels];
  AddLayerTiles(shown[7], MapRect{-512, -256, 768, 256});
  std::mt19937 random(7u);
  const auto pick = [&random](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(random);
  };
  int zoom = 42;
  View v = kHome;
  for (int step = 0; step < 24; ++step) {
    if (pick(0, 3) == 0) {
      zoom = std::clamp(zoom + pick(-8, 8), 20, 84);
      const double scale = std::exp2(zoom / 6.0);
      // Keep the centre of the window where it was.
      const double cx = (v.offsetX + kWidth / 2) / v.scale;
      const double cy = (v.offsetY + kHeight / 2) / v.scale;
      v = View{scale, static_cast<int>(cx * scale) - kWidth / 2,
               static_cast<int>(cy * scale) - kHeight / 2};
    } else {
      v.offsetX += pick(-400, 400);
      v.offsetY += pick(-300, 300);
    }
    screen.PaintUntilDone(mandelbrot, v);
    AddLayerTiles(shown[mandelbrot.LayerLevel()], mandelbrot.LayerRect());
    for (int level = 0; level < CMandelbrotPainter::kLevels; ++level) {
      ASSERT_EQ(tilesAt(level), static_cast<int>(shown[level].size()))
          << "level " << level << " after step " << step;
    }
  }
}

// Two windows filling in at the same time, each painter's full paints taking turns, with one
// bound of two layers of the largest window for both: every picture is the one painters
// without the bound make, and the bound holds after every paint.
TEST(PainterMemory, PaintersSharingASmallBoundPaintExactlyThePicturesOfUnboundedOnes) {
  TileMemory memory(2 * TileMemory::LayerBytes(kWidth, kHeight));
  CMandelbrotPainter mandelbrot(memory);
  CJuliaPainter julia(memory);
  TileMemory unbounded;  // the default, far above what this holds
  CMandelbrotPainter mandelbrotAlone(unbounded);
  CJuliaPainter juliaAlone(unbounded);
  Screen screens[4];
  std::mt19937 random(12u);
  const auto pick = [&random](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(random);
  };
  View m = kHome;
  View j = kHome;
  for (int step = 0; step < 40; ++step) {
    SCOPED_TRACE(step);
    // New places in both windows, now and then a new constant; and back home at times.
    const auto move = [&](View& v) {
      if (step % 10 == 9) {
        v = kHome;
        return;
      }
      const double scale = std::exp2(pick(30, 100) / 6.0);
      v = View{scale, pick(-3, 3) * static_cast<int>(scale) / 2 - kWidth / 2,
               pick(-2, 2) * static_cast<int>(scale) / 2 - kHeight / 2};
    };
    move(m);
    move(j);
    if (pick(0, 3) == 0) {
      const double cx = pick(-100, 40) / 100.0;
      const double cy = pick(-100, 100) / 100.0;
      julia.SetConstant(cx, cy);
      juliaAlone.SetConstant(cx, cy);
    }
    // Turns until both complete.
    bool mDone = false;
    bool jDone = false;
    for (int turn = 0; (!mDone || !jDone) && turn < 200; ++turn) {
      if (!mDone) {
        mDone = mandelbrot.Paint(m.World(), screens[0].Canvas(), TRect{0, 0, kWidth, kHeight}) ==
                kComplete;
        ASSERT_LE(memory.Used(), memory.Limit());
      }
      if (!jDone) {
        jDone =
            julia.Paint(j.World(), screens[1].Canvas(), TRect{0, 0, kWidth, kHeight}) == kComplete;
        ASSERT_LE(memory.Used(), memory.Limit());
      }
    }
    ASSERT_TRUE(mDone && jDone);
    screens[2].PaintUntilDone(mandelbrotAlone, m);
    screens[3].PaintUntilDone(juliaAlone, j);
    ASSERT_EQ(screens[0].Image(), screens[2].Image());
    ASSERT_EQ(screens[1].Image(), screens[3].Image());
  }
  EXPECT_GT(memory.Released(), 1000);
  // The unbounded painters kept far more than the bound.
  const auto bytes = [](const auto& canvases) {
    std::int64_t n = 0;
    for (const VirtualMegaCanvas& c : canvases) n += c.TileCount() * TileMemory::kTileBytes;
    return n;
  };
  EXPECT_GT(bytes(mandelbrotAlone.Canvases()) + bytes(juliaAlone.JuliaCanvases()), memory.Limit());
}

}  // namespace
