// Fails the n-th allocation made by the code under test, to show what an out-of-memory
// exception leaves behind in the tile store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "canvas/VirtualMegaCanvas.h"
#include "tests/support/CountingCanvas.h"

// The replacements below pair malloc with free underneath new and delete; once inlined, the
// compiler takes that for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
int allocationsUntilFailure = -1;  // < 0: never fail
}

void* operator new(std::size_t size) {
  if (allocationsUntilFailure >= 0 && allocationsUntilFailure-- == 0) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

// Arms the allocator for the duration of a call.
template <typename F>
bool FailsAtAllocation(int n, F call) {
  allocationsUntilFailure = n;
  bool threw = false;
  try {
    call();
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  allocationsUntilFailure = -1;
  return threw;
}

TEST(AllocationFailure, FailedSetSizeKeepsNoDanglingBlocks) {
  for (int n = 0; n < 2; ++n) {
    Image g(8, 8);
    EXPECT_TRUE(FailsAtAllocation(n, [&] { g.SetSize(16, 16); })) << n;
    EXPECT_EQ(g.data, nullptr);
    EXPECT_EQ(g.rows, nullptr);
    EXPECT_EQ(g.width, 0);
    g.SetSize(16, 16);
    g.Fill(1);
  }
}

TEST(AllocationFailure, GetRegionKeepsWhatWasStoredAndLinksNothingHalfMade) {
  // A request over a new tile path (x = 2^24) after one stored tile: fail each allocation in
  // turn until the request gets through.
  for (int n = 0;; ++n) {
    TileMemory memory;
    CountingCanvas canvas(memory);
    Image first(64, 64);
    ASSERT_EQ(canvas.GetRegion(first, 0, 0), 0);
    Image dest(64 * 3, 64);
    const bool threw = FailsAtAllocation(n, [&] { canvas.GetRegion(dest, (1 << 24) - 64, 0); });
    if (!threw) {
      EXPECT_GT(n, 8) << "every table and tile allocation must have been tried";
      break;
    }
    // The tile stored before is still reachable and is not computed again.
    canvas.calls.clear();
    Image again(64, 64);
    EXPECT_EQ(canvas.GetRegion(again, 0, 0), 0);
    EXPECT_TRUE(canvas.calls.empty()) << n;
    // Whatever got linked is complete: the request now finishes, and Clear (run by the
    // destructor) walks only fully null-filled tables.
    EXPECT_EQ(canvas.GetRegion(dest, (1 << 24) - 64, 0), 0) << n;
    for (int c = 0; c < dest.width; ++c)
      ASSERT_EQ(dest.rows[5][c], CountingCanvas::ValueAt((1 << 24) - 64 + c, 5));
  }
}

}  // namespace
