#include "VirtualMegaCanvas.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

constexpr int kRegionSize = 256;
constexpr int kTableSize = 64;

// Tile indices that exist: pixel coordinates are int, so tiles run from
// INT_MIN >> 6 to INT_MAX >> 6.
constexpr std::int64_t kFirstTile = std::numeric_limits<int>::min() >> 6;
constexpr std::int64_t kLastTile = std::numeric_limits<int>::max() >> 6;

// What the Region, City, Town and Street pointers really point at: a null-filled table that
// counts its non-null elements, so that a table left empty is found without a scan.
template <typename Element>
struct Table : Array2D<Element> {
  explicit Table(int size) : Array2D<Element>(size, size) { this->Fill(nullptr); }
  int linked = 0;
};

template <typename Element>
Table<Element>* Counted(Array2D<Element>* table) {
  return static_cast<Table<Element>*>(table);
}
template <typename Element>
const Table<Element>* Counted(const Array2D<Element>* table) {
  return static_cast<const Table<Element>*>(table);
}

int CityRow(int ty) { return (ty >> 18) & 255; }
int TownRow(int ty) { return (ty >> 12) & 63; }
int StreetRow(int ty) { return (ty >> 6) & 63; }
int TileRow(int ty) { return ty & 63; }

// Returns grid->rows[row][column], creating a null-filled child table there if it is missing
// (and counting it in tables and bytes). The child is linked only once it is fully made.
template <typename Child, typename Parent>
Child* ChildTable(Parent& parent, int row, int column, int& tables, std::int64_t& bytes) {
  Child*& slot = parent.rows[row][column];
  if (slot == nullptr) {
    slot = new Table<std::remove_pointer_t<decltype(Child::data)>>(kTableSize);
    ++Counted(&parent)->linked;
    ++tables;
    bytes += TileMemory::kTableBytes;
  }
  return slot;
}

// Calls release on every non-null element of a table, rows outer, columns inner.
template <typename Grid, typename Release>
void ForEachChild(Grid& table, Release release) {
  for (int r = 0; r < table.height; ++r) {
    for (int c = 0; c < table.width; ++c) {
      if (table.rows[r][c] != nullptr) release(table.rows[r][c]);
    }
  }
}

// The Street that holds tile (tx, ty), or null; creates nothing.
Street* FindStreet(const Region* root, int tx, int ty) {
  if (root == nullptr) return nullptr;
  const City* city = root->rows[CityRow(ty)][CityRow(tx)];
  if (city == nullptr) return nullptr;
  const Town* town = city->rows[TownRow(ty)][TownRow(tx)];
  if (town == nullptr) return nullptr;
  return town->rows[StreetRow(ty)][StreetRow(tx)];
}

}  // namespace

VirtualMegaCanvas::~VirtualMegaCanvas() { Clear(); }

int VirtualMegaCanvas::FillTile(Image& tile, int /*x*/, int /*y*/) {
  tile.Fill(0);
  return 0;
}

int VirtualMegaCanvas::GetRegion(Image& destination, int x, int y) {
  // Tile ranges in 64 bits: x + width + 63 may leave the int range. Tiles beyond the
  // coordinate range do not exist, so the ranges are clipped to the existing tiles.
  const std::int64_t tx0 = std::int64_t{x} >> 6;
  const std::int64_t ty0 = std::int64_t{y} >> 6;
  const std::int64_t tx1 = std::min((std::int64_t{x} + destination.width + 63) >> 6, kLastTile + 1);
  const std::int64_t ty1 =
      std::min((std::int64_t{y} + destination.height + 63) >> 6, kLastTile + 1);
  static_assert(kFirstTile == -(kLastTile + 1));

  tilesMade = 0;
  if (tx0 >= tx1 || ty0 >= ty1) return 0;
  TileMemory& m = *memory;
  ++m.request;
  UseStoredTiles(tx0, ty0, tx1, ty1);
  // While this request runs, the tables on the way to the tile it stores stay, empty or not.
  struct Busy {
    TileMemory& m;
    ~Busy() { m.busyCanvas = nullptr; }
  } busy{m};
  m.busyCanvas = this;

  for (std::int64_t ty64 = ty0; ty64 < ty1; ++ty64) {
    for (std::int64_t tx64 = tx0; tx64 < tx1; ++tx64) {
      const int tx = static_cast<int>(tx64);
      const int ty = static_cast<int>(ty64);
      Street* street = FindStreet(root, tx, ty);
      Image* tile = street != nullptr ? street->rows[TileRow(ty)][TileRow(tx)] : nullptr;
      if (tile == nullptr) {
        m.busyTx = tx;
        m.busyTy = ty;
        ++tilesMade;
        if (tilesMade > tileBudget) {
          // The way to the refused tile is made all the same: the next request goes on there.
          MakeRoom(MissingTables(tx, ty));
          if (Counted(MakePath(tx, ty))->linked == 0) NoteEmptyPath(tx, ty);
          return 2;
        }
        MakeRoom(MissingTables(tx, ty) + TileMemory::kTileBytes);
        street = MakePath(tx, ty);
        auto made = std::make_unique<Tile>();
        made->Fill(0);
        const int status = FillTile(*made, kTileSize * tx, kTileSize * ty);
        if (status != 0) {
          if (Counted(street)->linked == 0) NoteEmptyPath(tx, ty);
          return status;
        }
        made->owner = this;
        made->tx = tx;
        made->ty = ty;
        made->lastUse = m.request;
        tile = made.get();
        street->rows[TileRow(ty)][TileRow(tx)] = made.release();
        ++Counted(street)->linked;
        m.Append(static_cast<Tile*>(tile));
        m.used += TileMemory::kTileBytes;
        ++tileCount;
      }
      // The tile overlaps the destination, so the offset lies within (-64, width).
      destination.Paste(*tile, static_cast<int>(kTileSize * tx64 - x),
                        static_cast<int>(kTileSize * ty64 - y));
    }
  }
  return 0;
}

void VirtualMegaCanvas::UseStoredTiles(std::int64_t tx0, std::int64_t ty0, std::int64_t tx1,
                                       std::int64_t ty1) {
  if (root == nullptr) return;
  TileMemory& m = *memory;
  for (std::int64_t ty = ty0; ty < ty1; ++ty) {
    // One Street lookup per run of tiles that share it.
    for (std::int64_t tx = tx0; tx < tx1;) {
      const std::int64_t runEnd = std::min(tx1, ((tx >> 6) + 1) << 6);
      const Street* street = FindStreet(root, static_cast<int>(tx), static_cast<int>(ty));
      if (street != nullptr) {
        Image* const* row = street->rows[TileRow(static_cast<int>(ty))];
        for (; tx < runEnd; ++tx) {
          if (Image* tile = row[TileRow(static_cast<int>(tx))]) m.Use(static_cast<Tile*>(tile));
        }
      }
      tx = runEnd;
    }
  }
}

void VirtualMegaCanvas::MakeRoom(std::int64_t bytes) {
  TileMemory& m = *memory;
  if (m.used + bytes <= m.limit) return;
  // Empty tables first: they hold no work.
  std::vector<TileMemory::EmptyPath> paths;
  paths.swap(m.emptyPaths);
  for (const TileMemory::EmptyPath& p : paths) p.canvas->ReleaseEmptyTables(p.tx, p.ty);
  // Then the least recently used tiles; those of this request carry its stamp and come last.
  while (m.used + bytes > m.limit && m.oldest != nullptr && m.oldest->lastUse != m.request) {
    m.oldest->owner->ReleaseTile(m.oldest);
  }
}

std::int64_t VirtualMegaCanvas::MissingTables(int tx, int ty) const {
  if (root == nullptr) return TileMemory::kRegionBytes + 3 * TileMemory::kTableBytes;
  const City* city = root->rows[CityRow(ty)][CityRow(tx)];
  if (city == nullptr) return 3 * TileMemory::kTableBytes;
  const Town* town = city->rows[TownRow(ty)][TownRow(tx)];
  if (town == nullptr) return 2 * TileMemory::kTableBytes;
  return town->rows[StreetRow(ty)][StreetRow(tx)] == nullptr ? TileMemory::kTableBytes : 0;
}

Street* VirtualMegaCanvas::MakePath(int tx, int ty) {
  std::int64_t& bytes = memory->used;
  if (root == nullptr) {
    root = new Table<City*>(kRegionSize);
    ++tableCount;
    bytes += TileMemory::kRegionBytes;
  }
  City* city = ChildTable<City>(*root, CityRow(ty), CityRow(tx), tableCount, bytes);
  Town* town = ChildTable<Town>(*city, TownRow(ty), TownRow(tx), tableCount, bytes);
  return ChildTable<Street>(*town, StreetRow(ty), StreetRow(tx), tableCount, bytes);
}

void VirtualMegaCanvas::ReleaseTile(Tile* tile) {
  const int tx = tile->tx;
  const int ty = tile->ty;
  Street* street = FindStreet(root, tx, ty);
  street->rows[TileRow(ty)][TileRow(tx)] = nullptr;
  --Counted(street)->linked;
  memory->Unlink(tile);
  delete tile;
  --tileCount;
  memory->used -= TileMemory::kTileBytes;
  ++memory->released;
  ReleaseEmptyTables(tx, ty);
}

void VirtualMegaCanvas::ReleaseEmptyTables(int tx, int ty) {
  if (root == nullptr) return;
  TileMemory& m = *memory;
  const bool busy = m.busyCanvas == this;
  // Whether the table holding the tiles tx >> shift, ty >> shift lies on the busy path.
  const auto onBusyPath = [&](int shift) {
    return busy && (tx >> shift) == (m.busyTx >> shift) && (ty >> shift) == (m.busyTy >> shift);
  };
  City*& city = root->rows[CityRow(ty)][CityRow(tx)];
  if (city == nullptr) return;
  Town*& town = city->rows[TownRow(ty)][TownRow(tx)];
  if (town == nullptr) return;
  Street*& street = town->rows[StreetRow(ty)][StreetRow(tx)];
  if (street == nullptr || Counted(street)->linked != 0 || onBusyPath(6)) return;
  delete Counted(street);
  street = nullptr;
  --tableCount;
  m.used -= TileMemory::kTableBytes;
  if (--Counted(town)->linked != 0 || onBusyPath(12)) return;
  delete Counted(town);
  town = nullptr;
  --tableCount;
  m.used -= TileMemory::kTableBytes;
  if (--Counted(city)->linked != 0 || onBusyPath(18)) return;
  delete Counted(city);
  city = nullptr;
  --tableCount;
  m.used -= TileMemory::kTableBytes;
  if (--Counted(root)->linked != 0 || busy) return;
  delete Counted(root);
  root = nullptr;
  --tableCount;
  m.used -= TileMemory::kRegionBytes;
}

void VirtualMegaCanvas::NoteEmptyPath(int tx, int ty) {
  std::vector<TileMemory::EmptyPath>& paths = memory->emptyPaths;
  // Entries whose Street has since been filled or released are dropped whenever the list
  // would grow, so it stays within twice the number of empty Streets.
  if (paths.size() == paths.capacity()) {
    std::erase_if(paths, [](const TileMemory::EmptyPath& p) {
      const Street* s = FindStreet(p.canvas->root, p.tx, p.ty);
      return s == nullptr || Counted(s)->linked != 0;
    });
  }
  paths.push_back({this, tx, ty});
}

void VirtualMegaCanvas::ShareMemory(TileMemory& shared) {
  Clear();
  memory = &shared;
}

void VirtualMegaCanvas::Clear() {
  TileMemory& m = *memory;
  std::erase_if(m.emptyPaths, [this](const TileMemory::EmptyPath& p) { return p.canvas == this; });
  if (root == nullptr) return;
  ForEachChild(*root, [&m](City* city) {
    ForEachChild(*city, [&m](Town* town) {
      ForEachChild(*town, [&m](Street* street) {
        ForEachChild(*street, [&m](Image* tile) {
          m.Unlink(static_cast<Tile*>(tile));
          delete static_cast<Tile*>(tile);
        });
        delete Counted(street);
      });
      delete Counted(town);
    });
    delete Counted(city);
  });
  delete Counted(root);
  root = nullptr;
  m.used -= tileCount * TileMemory::kTileBytes + (tableCount - 1) * TileMemory::kTableBytes +
            TileMemory::kRegionBytes;
  tileCount = 0;
  tableCount = 0;
}
