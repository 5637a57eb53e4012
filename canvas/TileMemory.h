#pragma once

#include <cstdint>

// The bound on the memory of stored tiles that a set of canvases shares: one object for all the
// canvases of both fractal painters in the program, so that together they never keep more than
// Limit() bytes of tiles and tables. It keeps the stored tiles of all those canvases in the order
// of their last use; when storing a new tile (or the tables on its way) would pass the limit, it
// asks the holders of the least recently used tiles to give them up, never one that the request
// in progress uses. Memory is counted as the element blocks and row tables of the grids, the way
// TileCount and TableCount count them. See docs/tile-store.md.
//
// Whoever makes the bound owns it and hands it by reference to the canvases that share it; it
// must outlive them all (a debug build checks that nothing is counted when it goes). Requests on
// canvases sharing one bound must not nest.
class TileMemory {
 public:
  // Sides of the grids the canvases store: tiles [level px], the street, town and city tables
  // and the root (region) table [cells].
  static constexpr int kTileSize = 64;
  static constexpr int kTableSize = 64;
  static constexpr int kRegionSize = 256;

  // [bytes] of one grid: its element block plus its table of row starts.
  static constexpr std::int64_t kTileBytes =
      (kTileSize * kTileSize * sizeof(int)) + (kTileSize * sizeof(int*));
  static constexpr std::int64_t kTableBytes =
      (kTableSize * kTableSize + kTableSize) * sizeof(void*);
  static constexpr std::int64_t kRegionBytes =
      (kRegionSize * kRegionSize + kRegionSize) * sizeof(void*);
  static constexpr std::int64_t kMiB = std::int64_t{1} << 20;
  static constexpr std::int64_t kDefaultCeiling = std::int64_t{4} << 30;  // [bytes]

  // The most one request can need: every tile of a width x height rectangle of level pixels at
  // any position once its layer is snapped outward to 256 level pixels, with the tables on their
  // way (at most two streets, towns and cities each way) and the region table [bytes].
  static constexpr std::int64_t LayerBytes(std::int64_t width, std::int64_t height) {
    constexpr std::int64_t kSnap = 256;  // [level px] a layer's sides are multiples of it
    constexpr std::int64_t kTilesPerSnap = kSnap / kTileSize;
    const std::int64_t across = ((width + kSnap - 1) / kSnap + 1) * kTilesPerSnap;  // [tiles]
    const std::int64_t down = ((height + kSnap - 1) / kSnap + 1) * kTilesPerSnap;
    return across * down * kTileBytes + 3 * 4 * kTableBytes + kRegionBytes;
  }

  // A quarter of physical memory, at most 4 GiB.
  static std::int64_t DefaultLimit();
  // The machine's physical memory [bytes]; 0 where the system does not say.
  static std::int64_t PhysicalBytes();

  class Entry;
  class Request;

  // What shares the bound: something that stores tiles and gives one up when the bound needs
  // its room.
  class Holder {
   public:
    // Frees a tile of this holder, which the bound has already taken out of its order and its
    // count, with whatever the holder keeps only for that tile (reported with TablesFreed), but
    // nothing that request keeps (Request::Keeps).
    virtual void GiveUp(Entry& tile, const Request& request) = 0;

   protected:
    Holder() = default;
    ~Holder() = default;
    Holder(const Holder&) = default;
    Holder& operator=(const Holder&) = default;
  };

  // A stored tile's place in the order of use: the holder's tiles derive from it. Only the bound
  // reads or writes it.
  class Entry {
   public:
    Entry() = default;
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

   private:
    friend class TileMemory;
    Entry* older = nullptr;
    Entry* newer = nullptr;
    Holder* holder = nullptr;
    std::uint64_t lastUse = 0;  // stamp of the latest request that used it
  };

  // One request in progress on one holder, from its first look at its stored tiles to its end.
  // What it marks used or stores carries its stamp and is never released while it lives, nor
  // are the tables on the way to the place it is storing.
  class Request {
   public:
    Request(TileMemory& bound, Holder& owner)
        : memory(bound), holder(owner), stamp(++bound.requests) {}
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // A stored tile of the request: it becomes the most recently used.
    void Use(Entry& tile) { memory.MakeNewest(tile, stamp); }

    // Before storing a new tile at (tx, ty) with bytes more in it and in the tables on its way:
    // releases the least recently used tiles that are not the request's, of any holder, until
    // the bytes fit or only the request's are left. The tables on the way to (tx, ty) stay.
    void MakeRoom(std::int64_t bytes, int tx, int ty) {
      placeX = tx;
      placeY = ty;
      if (memory.used + bytes > memory.limit) memory.Release(bytes, stamp, *this);
    }

    // A new tile of the request, its tables already counted: the most recently used.
    void Store(Entry& tile) { memory.Add(tile, holder, stamp); }

    // Whether the table of holder h over the tiles whose numbers agree with (tx, ty) above
    // their lowest `shift` bits lies on the way to the place being stored.
    bool Keeps(const Holder& h, int tx, int ty, int shift) const {
      return &h == &holder && (tx >> shift) == (placeX >> shift) &&
             (ty >> shift) == (placeY >> shift);
    }
    // Whether the request stores into holder h: its root table stays.
    bool KeepsRoot(const Holder& h) const { return &h == &holder; }

   private:
    TileMemory& memory;
    Holder& holder;
    std::uint64_t stamp;
    int placeX = 0;  // [tiles] the place being stored
    int placeY = 0;
  };

  explicit TileMemory(std::int64_t limitBytes = DefaultLimit()) : limit(limitBytes) {}
  ~TileMemory();
  TileMemory(const TileMemory&) = delete;
  TileMemory& operator=(const TileMemory&) = delete;

  std::int64_t Limit() const { return limit; }
  // Tiles and tables stored now by the holders sharing this bound [bytes].
  std::int64_t Used() const { return used; }
  // Tiles released so far to stay within the limit (not counting Clear).
  std::int64_t Released() const { return released; }

  // Tables linked or freed by a holder [bytes].
  void TablesLinked(std::int64_t bytes) { used += bytes; }
  void TablesFreed(std::int64_t bytes) { used -= bytes; }
  // A stored tile its holder frees by itself (emptying it): out of the order and the count.
  void Forget(Entry& tile) {
    Unlink(&tile);
    used -= kTileBytes;
  }

 private:
  std::int64_t limit;
  std::int64_t used = 0;
  std::int64_t released = 0;
  std::uint64_t requests = 0;  // stamp of the latest request
  Entry* oldest = nullptr;     // the order of use, oldest first
  Entry* newest = nullptr;

  void Append(Entry* t) {
    t->older = newest;
    t->newer = nullptr;
    (newest != nullptr ? newest->newer : oldest) = t;
    newest = t;
  }
  void Unlink(Entry* t) {
    (t->older != nullptr ? t->older->newer : oldest) = t->newer;
    (t->newer != nullptr ? t->newer->older : newest) = t->older;
  }
  void MakeNewest(Entry& t, std::uint64_t stamp) {
    t.lastUse = stamp;
    if (&t == newest) return;
    Unlink(&t);
    Append(&t);
  }
  void Add(Entry& t, Holder& holder, std::uint64_t stamp) {
    t.holder = &holder;
    t.lastUse = stamp;
    Append(&t);
    used += kTileBytes;
  }
  // Has the holders of the least recently used tiles give them up, until bytes more fit or only
  // tiles carrying the stamp are left.
  void Release(std::int64_t bytes, std::uint64_t stamp, const Request& request);
};
