#include "app/MemoryPlan.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/Startup.h"
#include "canvas/TileMemory.h"
#include "painters/CLayerCashedPainter.h"
#include "ui/ScanForm.h"
#include "ui/TImage.h"

namespace {

constexpr std::int64_t kUnlimited = MemoryLimits::kUnlimited;
// [bytes] for what else the program allocates as it runs: fonts, menus, the clipboard's copy,
// the event queue.
constexpr std::int64_t kMargin = 32 * TileMemory::kMiB;
// [bytes] of address space that the toolkit's threads and the allocator reserve once the windows
// are up, without using it: it counts against an address-space limit only.
constexpr std::int64_t kAddressSpaceReserve = 32 * TileMemory::kMiB;

std::int64_t RoomLeft(std::int64_t limit, std::int64_t used) {
  return limit == kUnlimited ? kUnlimited : std::max<std::int64_t>(0, limit - used);
}

std::int64_t Limit(int resource) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > static_cast<rlim_t>(kUnlimited))
    return kUnlimited;
  return static_cast<std::int64_t>(limit.rlim_cur);
}

// A "Field:   123 kB" line of /proc/self/status [bytes]; 0 without one.
std::int64_t StatusBytes(const std::string& status, const std::string& field) {
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(field + ":", 0) == 0) {
      return std::strtoll(line.c_str() + field.size() + 1, nullptr, 10) * 1024;
    }
  }
  return 0;
}

// A cgroup file holding one number, or "max"; kUnlimited for "max", nothing when unreadable.
std::optional<std::int64_t> CgroupValue(const ReadTextFile& read, const std::string& path) {
  const std::optional<std::string> text = read(path);
  if (!text) return std::nullopt;
  if (text->rfind("max", 0) == 0) return kUnlimited;
  char* end = nullptr;
  const long long value = std::strtoll(text->c_str(), &end, 10);
  if (end == text->c_str() || value < 0) return std::nullopt;
  return value;
}

std::int64_t MiBUp(std::int64_t bytes) { return (bytes + TileMemory::kMiB - 1) / TileMemory::kMiB; }

std::string Text(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

}  // namespace

std::int64_t MemoryLimits::Left() const {
  const std::int64_t addressSpaceLeft =
      addressSpace == kUnlimited
          ? kUnlimited
          : std::max<std::int64_t>(0,
                                   RoomLeft(addressSpace, addressSpaceUsed) - kAddressSpaceReserve);
  return std::min({addressSpaceLeft, RoomLeft(data, dataUsed), cgroupLeft});
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::int64_t CgroupRoomLeft(const ReadTextFile& read) {
  const std::optional<std::string> membership = read("/proc/self/cgroup");
  if (!membership) return kUnlimited;
  std::string path;
  std::istringstream lines(*membership);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("0::", 0) == 0) path = line.substr(3);
  }
  if (path.empty() || path[0] != '/') return kUnlimited;
  std::int64_t least = kUnlimited;
  // The process's own cgroup, then each above it: any of them may hold the tighter limit.
  for (;;) {
    const std::string folder = "/sys/fs/cgroup" + (path == "/" ? std::string() : path);
    const std::optional<std::int64_t> max = CgroupValue(read, folder + "/memory.max");
    if (max && *max != kUnlimited) {
      least = std::min(least,
                       RoomLeft(*max, CgroupValue(read, folder + "/memory.current").value_or(0)));
    }
    if (path == "/") break;
    const std::size_t slash = path.find_last_of('/');
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
  return least;
}

MemoryLimits CurrentMemoryLimits(const ReadTextFile& read) {
  MemoryLimits limits;
  if (const std::int64_t physical = TileMemory::PhysicalBytes(); physical > 0) {
    limits.physical = physical;
  }
  limits.addressSpace = Limit(RLIMIT_AS);
  limits.data = Limit(RLIMIT_DATA);
  const std::string status = read("/proc/self/status").value_or(std::string());
  limits.addressSpaceUsed = StatusBytes(status, "VmSize");
  limits.dataUsed = StatusBytes(status, "VmData");
  limits.cgroupLeft = CgroupRoomLeft(read);
  return limits;
}

namespace {

// The sizes in double: a ratio of a million still gives a figure, not an overflow.
double PicturesBytesExact(double ratio) {
  const double width = std::ceil(TScanForm::kClientWidth * ratio);
  const double height = std::ceil(TScanForm::kClientHeight * ratio);
  // A layer's level pixels are at most as many as the picture's device pixels, snapped outward.
  const auto snapped = [](double extent) {
    constexpr double snap = CLayerCashedPainter::kSnap;
    return (std::ceil(extent / snap) + 1) * snap;
  };
  const double picture = width * height * 4;
  const double layer = snapped(width) * snapped(height) * 4;
  return 2 * (3 * picture + 3 * layer);
}

std::int64_t Clamped(double bytes) {
  return bytes >= 9.0e18 ? kUnlimited : static_cast<std::int64_t>(bytes);
}

}  // namespace

std::int64_t PicturesBytes(double ratio) { return Clamped(PicturesBytesExact(ratio)); }

std::int64_t TwoLayersTileBytes(double ratio) {
  const double width = std::ceil(TScanForm::kClientWidth * ratio);
  const double height = std::ceil(TScanForm::kClientHeight * ratio);
  if (width * height > 1.0e12) return kUnlimited;  // LayerBytes stays within 64 bits below
  return 2 * TileMemory::LayerBytes(static_cast<std::int64_t>(width),
                                    static_cast<std::int64_t>(height));
}

MemoryPlan PlanMemory(const MemoryLimits& limits, double ratio, const std::string& ratioSource,
                      std::int64_t tileMiB) {
  MemoryPlan plan;
  if (!(std::isfinite(ratio) && ratio > 0)) {
    plan.refused = true;
    plan.notice = "mandelscan: " + ratioSource + " gives a device pixel ratio of " + Text(ratio) +
                  ", not a finite number above zero\n";
    return plan;
  }
  // Beyond this the ratio itself is the mistake, whatever the limits: a picture area no screen
  // of this machine could want.
  const std::int64_t picturesCeiling = std::min(limits.physical / 2, TileMemory::kDefaultCeiling);
  const std::int64_t pictures = PicturesBytes(ratio);
  const std::int64_t leastTiles =
      std::max(MinimumTileMemoryMiB(), MiBUp(std::min(TwoLayersTileBytes(ratio), kUnlimited / 2))) *
      TileMemory::kMiB;
  if (pictures >= kUnlimited / 2 || leastTiles >= kUnlimited / 4 ||
      pictures > picturesCeiling - leastTiles) {
    plan.refused = true;
    plan.notice = "mandelscan: " + ratioSource + " gives a device pixel ratio of " + Text(ratio) +
                  ", whose pictures need " +
                  Text(std::ceil((PicturesBytesExact(ratio) + static_cast<double>(leastTiles)) /
                                 TileMemory::kMiB)) +
                  " MiB, more than " + std::to_string(picturesCeiling / TileMemory::kMiB) +
                  " MiB\n";
    return plan;
  }
  const std::int64_t left = std::min(limits.Left(), limits.physical);
  if (pictures + leastTiles > left) {
    plan.refused = true;
    plan.notice = "mandelscan: the windows' pictures at device pixel ratio " + Text(ratio) +
                  " need " + std::to_string(MiBUp(pictures)) + " MiB and their tiles at least " +
                  std::to_string(leastTiles / TileMemory::kMiB) +
                  " MiB, more than the memory limits leave (" +
                  std::to_string(left / TileMemory::kMiB) + " MiB)\n";
    return plan;
  }
  // What the limits leave for tiles; never less than what lets both pictures complete.
  const std::int64_t room =
      left == kUnlimited ? kUnlimited : std::max(leastTiles, left - pictures - kMargin);

  if (tileMiB > 0) {
    plan.tileBytes = tileMiB * TileMemory::kMiB;
    if (plan.tileBytes > room) {
      plan.tileBytes = room / TileMemory::kMiB * TileMemory::kMiB;
      plan.notice = "mandelscan: --tile-memory " + std::to_string(tileMiB) +
                    " is more than the memory limits leave for tiles; using " +
                    std::to_string(plan.tileBytes / TileMemory::kMiB) + " MiB\n";
    }
    return plan;
  }
  const std::int64_t ceiling = std::min(limits.physical / 4, TileMemory::kDefaultCeiling);
  plan.tileBytes =
      std::max(leastTiles, std::min(ceiling, room)) / TileMemory::kMiB * TileMemory::kMiB;
  return plan;
}
