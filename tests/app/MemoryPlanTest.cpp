// The bounds start-up derives from the process's limits and the screens' ratio, with the limits
// injected and the cgroup files read through a fixture of files.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "app/MemoryPlan.h"
#include "app/Startup.h"
#include "canvas/TileMemory.h"

namespace {

// Byte counts here are 64-bit, so sums such as 24 * kGiB do not overflow an int. kNone stands for
// an absent limit and, as a physical size, for memory that could not be determined.
constexpr std::int64_t kMiB = TileMemory::kMiB;
constexpr std::int64_t kGiB = kMiB << 10;
constexpr std::int64_t kNone = MemoryLimits::kUnlimited;

// Sets the physical size alone; the other limits keep their defaults, which the cases below expect
// not to restrict anything.
MemoryLimits Machine(std::int64_t physical) {
  MemoryLimits limits;
  limits.physical = physical;
  return limits;
}

TEST(MemoryPlan, PictureSizesAtTheDesignedSize) {
  // Ratio 1: 632 x 476 pictures, layers of 1024 x 768 (snapped outward, one block more).
  EXPECT_EQ(PicturesBytes(1.0), 2 * (3 * 632 * 476 * 4 + 3 * 1024 * 768 * 4));
  // Ratio 1.5: 948 x 714, layers of 1280 x 1024.
  EXPECT_EQ(PicturesBytes(1.5), 2 * (3 * 948 * 714 * 4 + 3 * 1280 * 1024 * 4));
  // At ratio 4 a 632 x 476 picture becomes 2528 x 1904. The smallest tile bound must still hold
  // two layers of that size, so raising the design size or the cost of a layer can require a
  // higher minimum.
  EXPECT_EQ(TwoLayersTileBytes(4.0), 2 * TileMemory::LayerBytes(2528, 1904));
  EXPECT_LE(TwoLayersTileBytes(4.0), MinimumTileMemoryMiB() * kMiB);
  EXPECT_EQ(PicturesBytes(1e6), kNone);  // saturates instead of overflowing
}

TEST(MemoryPlan, DefaultBoundFollowsTheLimits) {
  const std::int64_t pictures1 = PicturesBytes(1.0);
  const std::int64_t pictures2 = PicturesBytes(2.0);
  const std::int64_t minimum = MinimumTileMemoryMiB() * kMiB;
  const std::int64_t margin = 32 * kMiB;
  // Integer division drops the part of a MiB, so an expected bound never exceeds the room that is
  // left.
  const auto floorMiB = [](std::int64_t bytes) { return bytes / kMiB * kMiB; };
  struct Case {
    const char* name;
    MemoryLimits limits;
    double ratio;
    std::int64_t tileBytes;
  };
  // 300,000,000 bytes are about 286 MiB. Less 156 in use, 32 more for address space, 25 for the
  // pictures and the 32 margin, some 41 MiB remain. That is under the minimum, so the bound is
  // raised to it instead of the plan being refused.
  MemoryLimits as300 = Machine(24 * kGiB);
  as300.addressSpace = 300'000'000;
  as300.addressSpaceUsed = 156 * kMiB;  // at start-up, measured
  MemoryLimits as2g = Machine(24 * kGiB);
  as2g.addressSpace = 2 * kGiB;
  as2g.addressSpaceUsed = 250 * kMiB;
  // Copies the 2 GiB address space limit, so two limits apply at once. At ratio 2 the data limit
  // leaves about 889 MiB and the address space about 1661, and the smaller must win.
  MemoryLimits data1g = as2g;
  data1g.data = kGiB;
  data1g.dataUsed = 30 * kMiB;
  MemoryLimits cgroup = Machine(24 * kGiB);
  cgroup.cgroupLeft = 700 * kMiB;
  MemoryLimits unknown = Machine(kNone);
  // Without a tighter limit the default is a quarter of physical memory, up to 4 GiB: 2 GiB gives
  // 512 MiB, while 24 GiB would give 6 and is cut to 4. Only the address space has a further 32
  // MiB taken off besides the margin.
  const Case cases[] = {
      {"a quarter of a small machine", Machine(2 * kGiB), 1.0, 512 * kMiB},
      {"4 GiB at most", Machine(24 * kGiB), 1.0, 4 * kGiB},
      {"physical memory unknown", unknown, 1.0, 4 * kGiB},
      {"address space, after what is used and the pictures", as2g, 1.0,
       floorMiB(2 * kGiB - 250 * kMiB - 32 * kMiB - pictures1 - margin)},
      {"the data limit when tighter", data1g, 2.0, floorMiB(kGiB - 30 * kMiB - pictures2 - margin)},
      {"the cgroup's room", cgroup, 1.0, floorMiB(700 * kMiB - pictures1 - margin)},
      {"never below the minimum", as300, 1.0, minimum},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last argument is the size asked for with --tile-memory in MiB; 0 means none was asked
    // for, so the default is worked out.
    const MemoryPlan plan = PlanMemory(c.limits, c.ratio, "QT_SCALE_FACTOR=2", 0);
    EXPECT_FALSE(plan.refused);
    EXPECT_EQ(plan.notice, "");
    EXPECT_EQ(plan.tileBytes, c.tileBytes);
  }
}

TEST(MemoryPlan, TileMemoryOptionCappedAtWhatTheLimitsLeave) {
  MemoryLimits limits = Machine(24 * kGiB);
  limits.cgroupLeft = 700 * kMiB;
  // 700 MiB less about 25 for the pictures and 32 of margin gives 643 whole MiB.
  const std::int64_t room = (700 * kMiB - PicturesBytes(1.0) - 32 * kMiB) / kMiB;
  // Within the room: as asked, above a quarter of the memory too.
  EXPECT_EQ(PlanMemory(Machine(24 * kGiB), 1.0, "", 8192).tileBytes, 8192 * kMiB);
  const MemoryPlan within = PlanMemory(limits, 1.0, "", room);
  EXPECT_EQ(within.tileBytes, room * kMiB);
  EXPECT_EQ(within.notice, "");
  // One MiB above the room is the smallest request that must be reduced. It yields a notice but no
  // refusal, so start-up can go on with 643 MiB.
  const MemoryPlan capped = PlanMemory(limits, 1.0, "", room + 1);
  EXPECT_FALSE(capped.refused);
  EXPECT_EQ(capped.tileBytes, room * kMiB);
  EXPECT_EQ(capped.notice, "mandelscan: --tile-memory " + std::to_string(room + 1) +
                               " is more than the memory limits leave for tiles; using " +
                               std::to_string(room) + " MiB\n");
  // Physical memory bounds it too.
  EXPECT_EQ(PlanMemory(Machine(kGiB), 1.0, "", 4096).tileBytes,
            (kGiB - PicturesBytes(1.0) - 32 * kMiB) / kMiB * kMiB);
}

TEST(MemoryPlan, RefusedWhereThePicturesCannotBeHeld) {
  struct Case {
    const char* name;
    MemoryLimits limits;
    double ratio;
    std::string notice;
  };
  // Only 10 MiB of address space are unused, less than the 32 set aside, so the notice must report
  // 0 MiB left and not a negative number.
  MemoryLimits tight = Machine(24 * kGiB);
  tight.addressSpace = 200 * kMiB;
  tight.addressSpaceUsed = 190 * kMiB;
  // Both address space values are overwritten, leaving about 98 MiB after the 32 set aside. Ratio
  // 2 needs 73 + 53 = 126 MiB and is refused; ratio 1 needs 25 + 53 = 78, which is why the same
  // limits pass in the default bound test.
  MemoryLimits as300 = tight;
  as300.addressSpace = 300'000'000;
  as300.addressSpaceUsed = 156 * kMiB;
  // The notices are compared whole, so wording and rounding are part of the check. For a ratio of
  // a million, 1.8169e+13 MiB is about 1.9e19 bytes, beyond a signed 64-bit integer, so that
  // figure cannot be taken from the saturated byte count.
  const Case cases[] = {
      {"ratio 20", Machine(24 * kGiB), 20.0,
       "mandelscan: QT_SCALE_FACTOR=20 gives a device pixel ratio of 20, whose pictures need "
       "6766 MiB, more than 4096 MiB\n"},
      {"ratio of a million", Machine(24 * kGiB), 1e6,
       "mandelscan: QT_SCALE_FACTOR=20 gives a device pixel ratio of 1e+06, whose pictures need "
       "1.8169e+13 MiB, more than 4096 MiB\n"},
      {"not a number", Machine(24 * kGiB), std::nan(""),
       "mandelscan: QT_SCALE_FACTOR=20 gives a device pixel ratio of nan, not a finite number "
       "above zero\n"},
      {"zero", Machine(24 * kGiB), 0.0,
       "mandelscan: QT_SCALE_FACTOR=20 gives a device pixel ratio of 0, not a finite number "
       "above zero\n"},
      {"a limit below the pictures", tight, 1.0,
       "mandelscan: the windows' pictures at device pixel ratio 1 need 25 MiB and their tiles at "
       "least 53 MiB, more than the memory limits leave (0 MiB)\n"},
      {"room for the pictures but not their least tiles", as300, 2.0,
       "mandelscan: the windows' pictures at device pixel ratio 2 need 73 MiB and their tiles at "
       "least 53 MiB, more than the memory limits leave (98 MiB)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same setting text goes with every ratio: the notice quotes it as given and prints the
    // ratio from the separate argument.
    const MemoryPlan plan = PlanMemory(c.limits, c.ratio, "QT_SCALE_FACTOR=20", 0);
    EXPECT_TRUE(plan.refused);
    EXPECT_EQ(plan.notice, c.notice);
  }
  // Ratio 10 fits a machine of 24 GiB.
  EXPECT_FALSE(PlanMemory(Machine(24 * kGiB), 10.0, "", 0).refused);
}

// A file tree for the cgroup reader.
struct Files {
  // Full path to file text; a path not listed reads as a file that cannot be read.
  std::map<std::string, std::string> contents;
  // The returned function keeps a pointer to this object, so the Files must outlive it.
  ReadTextFile Reader() const {
    return [this](const std::string& path) -> std::optional<std::string> {
      const auto it = contents.find(path);
      if (it == contents.end()) return std::nullopt;
      return it->second;
    };
  }
};

TEST(MemoryPlan, CgroupRoomOfTheOwnCgroupAndThoseAbove) {
  struct Case {
    const char* name;
    Files files;
    std::int64_t room;
  };
  const std::string own = "/sys/fs/cgroup/user.slice/app.scope";
  const std::string parent = "/sys/fs/cgroup/user.slice";
  // Room is the limit less the current use at the level that binds: 1073741824 - 73741824 =
  // 1,000,000,000 for the own cgroup, 600,000,000 - 100,000,000 for the parent. A level set to
  // "max" sets no bound, so its memory.current can be left out.
  const Case cases[] = {
      {"own limit",
       {{{"/proc/self/cgroup", "0::/user.slice/app.scope\n"},
         {own + "/memory.max", "1073741824\n"},
         {own + "/memory.current", "73741824\n"},
         {parent + "/memory.max", "max\n"}}},
       1'000'000'000},
      {"the parent's tighter limit",
       {{{"/proc/self/cgroup", "0::/user.slice/app.scope\n"},
         {own + "/memory.max", "max\n"},
         {parent + "/memory.max", "600000000\n"},
         {parent + "/memory.current", "100000000\n"}}},
       500'000'000},
      {"used beyond the limit leaves nothing",
       {{{"/proc/self/cgroup", "0::/a\n"},
         {"/sys/fs/cgroup/a/memory.max", "100\n"},
         {"/sys/fs/cgroup/a/memory.current", "200\n"}}},
       0},
      {"no limit anywhere",
       {{{"/proc/self/cgroup", "0::/a\n"}, {"/sys/fs/cgroup/a/memory.max", "max\n"}}},
       kNone},
      {"cgroup v1 only", {{{"/proc/self/cgroup", "4:memory:/x\n0::/\n"}}}, kNone},
      {"no cgroup file", {}, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CgroupRoomLeft(c.files.Reader()), c.room);
  }
}

TEST(MemoryPlan, CurrentLimitsReadWhatTheProcessUses) {
  // The kB figures count 1024 bytes each, and their padding mixes tabs and spaces. No cgroup file
  // is listed, hence no cgroup limit; the physical size is not in the fixture either, so it can
  // only be checked to be above zero.
  Files files{{{"/proc/self/status", "Name:\tx\nVmSize:\t  251756 kB\nVmData:\t   28780 kB\n"}}};
  const MemoryLimits limits = CurrentMemoryLimits(files.Reader());
  EXPECT_EQ(limits.addressSpaceUsed, 251756 * 1024);
  EXPECT_EQ(limits.dataUsed, 28780 * 1024);
  EXPECT_EQ(limits.cgroupLeft, kNone);
  EXPECT_GT(limits.physical, 0);
}

}  // namespace
