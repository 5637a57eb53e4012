#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <tuple>

// The order in which a bound on tile memory may release tiles, kept the plain way: every tile
// stored by the canvases sharing the bound, with the time of its last use. A request uses its
// stored tiles first, in walking order, then the tiles it stores; after it, every tile that is
// gone must be one the request did not touch and must have been used before every other tile
// that stays.
//
//   model.Begin(canvas, tx0, ty0, tx1, ty1);  // the request's rectangle of tiles
//   model.Store(canvas, tx, ty);              // each tile it stores, in order (before or after)
//   error = model.End(isStored);              // "" when what went was the least recently used
class UseOrderModel {
 public:
  // A request on canvas `canvas` over tiles [tx0, tx1) x [ty0, ty1) begins.
  void Begin(int canvas, std::int64_t tx0, std::int64_t ty0, std::int64_t tx1, std::int64_t ty1) {
    request = {canvas, tx0, ty0, tx1, ty1};
    for (std::int64_t ty = ty0; ty < ty1; ++ty)
      for (std::int64_t tx = tx0; tx < tx1; ++tx)
        if (auto it = lastUse.find({canvas, tx, ty}); it != lastUse.end()) it->second = ++clock;
    before = lastUse;
  }

  // A tile the request stores, after every tile stored before it.
  void Store(int canvas, std::int64_t tx, std::int64_t ty) { lastUse[{canvas, tx, ty}] = ++clock; }

  // After the request: learns which tiles the bound released, asking isStored(canvas, tx, ty)
  // of every tile stored before, and forgets them. Returns what was wrong, or "".
  template <typename IsStored>
  std::string End(IsStored isStored) {
    std::int64_t newestReleased = -1;
    std::int64_t oldestKept = std::numeric_limits<std::int64_t>::max();
    for (const auto& [key, use] : before) {
      const auto [canvas, tx, ty] = key;
      if (isStored(canvas, tx, ty)) {
        if (!InRequest(key)) oldestKept = std::min(oldestKept, use);
      } else {
        if (InRequest(key)) return "a tile of the request in progress was released";
        newestReleased = std::max(newestReleased, use);
        lastUse.erase(key);
      }
    }
    if (newestReleased >= oldestKept) return "a tile was released before an older one";
    for (const auto& [key, use] : lastUse) {
      const auto [canvas, tx, ty] = key;
      if (!isStored(canvas, tx, ty)) return "a tile the model holds is not stored";
    }
    return "";
  }

  // Forgets every tile of a canvas, as its Clear does.
  void Clear(int canvas) {
    std::erase_if(lastUse, [canvas](const auto& e) { return std::get<0>(e.first) == canvas; });
  }

  bool Holds(int canvas, std::int64_t tx, std::int64_t ty) const {
    return lastUse.count({canvas, tx, ty}) != 0;
  }
  // Tiles the model holds for one canvas, or for all.
  std::size_t Count(int canvas) const {
    return static_cast<std::size_t>(
        std::count_if(lastUse.begin(), lastUse.end(),
                      [canvas](const auto& e) { return std::get<0>(e.first) == canvas; }));
  }
  std::size_t Count() const { return lastUse.size(); }

 private:
  using Key = std::tuple<int, std::int64_t, std::int64_t>;  // canvas, tx, ty
  struct Rectangle {
    int canvas = -1;
    std::int64_t tx0 = 0, ty0 = 0, tx1 = 0, ty1 = 0;
  };

  bool InRequest(const Key& key) const {
    const auto [canvas, tx, ty] = key;
    return canvas == request.canvas && tx >= request.tx0 && tx < request.tx1 && ty >= request.ty0 &&
           ty < request.ty1;
  }

  std::map<Key, std::int64_t> lastUse;  // of every stored tile
  std::map<Key, std::int64_t> before;   // the same when the request began
  Rectangle request;
  std::int64_t clock = 0;
};
