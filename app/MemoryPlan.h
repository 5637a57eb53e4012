#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// What the system lets this process have [bytes], read once at start: physical memory, the soft
// address-space and data limits with what the process already uses of each, and the room the
// cgroup v2 memory.max of its own cgroup and of those above it leave. kUnlimited where nothing
// bounds.
struct MemoryLimits {
  static constexpr std::int64_t kUnlimited = INT64_MAX;
  std::int64_t physical = kUnlimited;
  std::int64_t addressSpace = kUnlimited;  // RLIMIT_AS
  std::int64_t addressSpaceUsed = 0;       // VmSize
  std::int64_t data = kUnlimited;          // RLIMIT_DATA
  std::int64_t dataUsed = 0;               // VmData
  std::int64_t cgroupLeft = kUnlimited;    // the least memory.max - memory.current on the way up

  // What the three limits leave, the least of them, with 32 MiB of the address space kept for
  // what threads and the allocator reserve later; kUnlimited when none is set.
  std::int64_t Left() const;
};

// Reads a whole text file; nothing when it cannot be read. The seam through which the limits'
// files under /proc and /sys are read.
using ReadTextFile = std::function<std::optional<std::string>(const std::string& path)>;
std::optional<std::string> ReadWholeFile(const std::string& path);

// The least room memory.max leaves over memory.current in the process's cgroup v2
// (/proc/self/cgroup, "0::/path") and each cgroup above it, under /sys/fs/cgroup; kUnlimited when
// there is none, or no limit ("max").
std::int64_t CgroupRoomLeft(const ReadTextFile& read);

// The limits now: getrlimit, the physical memory, and /proc/self/status and the cgroup files
// through read.
MemoryLimits CurrentMemoryLimits(const ReadTextFile& read = ReadWholeFile);

// [bytes] the pictures of both set windows need at a device pixel ratio, at the designed size:
// for each, the picture, the window's backing store and a second picture while it is made anew,
// with the layer's bitmap, its counts and the bitmap of a layer under way.
std::int64_t PicturesBytes(double ratio);

// [bytes] the tiles of a complete layer of each set window at once at a device pixel ratio.
std::int64_t TwoLayersTileBytes(double ratio);

// The bound on tile memory and what start-up says about it.
struct MemoryPlan {
  std::int64_t tileBytes = 0;
  std::string notice;    // one line for standard error, or empty
  bool refused = false;  // the pictures cannot be held: notice says why, the status is 1
};

// The plan for pictures at the largest device pixel ratio of the screens, the ratio named by
// ratioSource ("QT_SCALE_FACTOR=20", say), and tileMiB from the command line (0: the default).
// The default bound is the least of a quarter of physical memory, 4 GiB and what the limits
// leave after the pictures and a margin for the rest of the program, never below what a complete
// layer of each window needs. A larger tileMiB is capped at that room with a notice. Refused when
// the pictures and the tiles of those layers pass half of physical memory or 4 GiB, or what the
// limits leave.
MemoryPlan PlanMemory(const MemoryLimits& limits, double ratio, const std::string& ratioSource,
                      std::int64_t tileMiB);
