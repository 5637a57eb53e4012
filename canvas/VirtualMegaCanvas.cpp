#include "canvas/VirtualMegaCanvas.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

namespace {

constexpr int kRegionSize = TileMemory::kRegionSize;
constexpr int kTableSize = TileMemory::kTableSize;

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
  return GetRegion(destination, x, y, tileBudget);
}

const Image* VirtualMegaCanvas::StoredTile(int tx, int ty) const {
  const Street* street = FindStreet(root, tx, ty);
  return street != nullptr ? street->rows[TileRow(ty)][TileRow(tx)] : nullptr;
}

int VirtualMegaCanvas::GetRegion(Image& destination, int x, int y, int budget) {
  tilesMade = 0;
  // Nothing to fill: no tile is needed, wherever the destination sits on the grid.
  if (destination.width <= 0 || destination.height <= 0) return kComplete;
  // Tile ranges in 64 bits: x + width + 63 may leave the int range. Tiles beyond the
  // coordinate range do not exist, so the ranges are clipped to the existing tiles.
  const std::int64_t tx0 = std::int64_t{x} >> 6;
  const std::int64_t ty0 = std::int64_t{y} >> 6;
  const std::int64_t tx1 = std::min((std::int64_t{x} + destination.width + 63) >> 6, kLastTile + 1);
  const std::int64_t ty1 =
      std::min((std::int64_t{y} + destination.height + 63) >> 6, kLastTile + 1);
  static_assert(kFirstTile == -(kLastTile + 1));

  if (tx0 >= tx1 || ty0 >= ty1) return kComplete;
  TileMemory::Request request(memory, *this);
  UseStoredTiles(request, tx0, ty0, tx1, ty1);

  for (std::int64_t ty64 = ty0; ty64 < ty1; ++ty64) {
    for (std::int64_t tx64 = tx0; tx64 < tx1; ++tx64) {
      const int tx = static_cast<int>(tx64);
      const int ty = static_cast<int>(ty64);
      const Image* tile = StoredTile(tx, ty);
      if (tile == nullptr) {
        ++tilesMade;
        if (tilesMade > budget) return kBudgetSpent;
        // Room for the tile and the tables it will need; those on its way that exist stay.
        request.MakeRoom(MissingTables(tx, ty) + TileMemory::kTileBytes, tx, ty);
        // The tables are made only with the tile to hang under them, so a refused, failed or
        // throwing tile leaves none behind, nor any that making room emptied on its way.
        auto made = std::make_unique<Tile>();
        Tile& stored = *made;
        try {
          made->Fill(0);
          const int status = FillTile(*made, kTileSize * tx, kTileSize * ty);
          if (status != kComplete) {
            FreeEmptyTables(tx, ty, nullptr);
            return status;
          }
          Link(std::move(made), tx, ty);
        } catch (...) {
          FreeEmptyTables(tx, ty, nullptr);
          throw;
        }
        request.Store(stored);
        tile = &stored;
      }
      // The tile overlaps the destination, so the offset lies within (-64, width).
      destination.Paste(*tile, static_cast<int>(kTileSize * tx64 - x),
                        static_cast<int>(kTileSize * ty64 - y));
    }
  }
  return kComplete;
}

void VirtualMegaCanvas::UseStoredTiles(TileMemory::Request& request, std::int64_t tx0,
                                       std::int64_t ty0, std::int64_t tx1, std::int64_t ty1) {
  if (root == nullptr) return;
  for (std::int64_t ty = ty0; ty < ty1; ++ty) {
    // One Street lookup per run of tiles that share it.
    for (std::int64_t tx = tx0; tx < tx1;) {
      const std::int64_t runEnd = std::min(tx1, ((tx >> 6) + 1) << 6);
      const Street* street = FindStreet(root, static_cast<int>(tx), static_cast<int>(ty));
      if (street != nullptr) {
        Image* const* row = street->rows[TileRow(static_cast<int>(ty))];
        for (; tx < runEnd; ++tx) {
          if (Image* tile = row[TileRow(static_cast<int>(tx))]) {
            request.Use(*static_cast<Tile*>(tile));
          }
        }
      }
      tx = runEnd;
    }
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

void VirtualMegaCanvas::Link(std::unique_ptr<Tile> tile, int tx, int ty) {
  // Whatever is missing, made first: an allocation that throws leaves the hierarchy as it was.
  std::unique_ptr<Table<City*>> newRoot;
  std::unique_ptr<Table<Town*>> newCity;
  std::unique_ptr<Table<Street*>> newTown;
  std::unique_ptr<Table<Image*>> newStreet;
  City* city = root != nullptr ? root->rows[CityRow(ty)][CityRow(tx)] : nullptr;
  Town* town = city != nullptr ? city->rows[TownRow(ty)][TownRow(tx)] : nullptr;
  Street* street = town != nullptr ? town->rows[StreetRow(ty)][StreetRow(tx)] : nullptr;
  if (root == nullptr) newRoot = std::make_unique<Table<City*>>(kRegionSize);
  if (city == nullptr) newCity = std::make_unique<Table<Town*>>(kTableSize);
  if (town == nullptr) newTown = std::make_unique<Table<Street*>>(kTableSize);
  if (street == nullptr) newStreet = std::make_unique<Table<Image*>>(kTableSize);

  // Nothing below throws.
  const auto linkChild = [this](auto& parent, int row, int column, auto& child) {
    parent.rows[row][column] = child.release();
    ++Counted(&parent)->linked;
    ++tableCount;
    memory.TablesLinked(TileMemory::kTableBytes);
  };
  if (newRoot != nullptr) {
    root = newRoot.release();
    ++tableCount;
    memory.TablesLinked(TileMemory::kRegionBytes);
  }
  if (newCity != nullptr) {
    city = newCity.get();
    linkChild(*root, CityRow(ty), CityRow(tx), newCity);
  }
  if (newTown != nullptr) {
    town = newTown.get();
    linkChild(*city, TownRow(ty), TownRow(tx), newTown);
  }
  if (newStreet != nullptr) {
    street = newStreet.get();
    linkChild(*town, StreetRow(ty), StreetRow(tx), newStreet);
  }
  tile->tx = tx;
  tile->ty = ty;
  street->rows[TileRow(ty)][TileRow(tx)] = tile.release();
  ++Counted(street)->linked;
  ++tileCount;
}

void VirtualMegaCanvas::GiveUp(TileMemory::Entry& entry, const TileMemory::Request& request) {
  auto* tile = static_cast<Tile*>(&entry);
  const int tx = tile->tx;
  const int ty = tile->ty;
  Street* street = FindStreet(root, tx, ty);
  street->rows[TileRow(ty)][TileRow(tx)] = nullptr;
  --Counted(street)->linked;
  delete tile;
  --tileCount;
  FreeEmptyTables(tx, ty, &request);
}

void VirtualMegaCanvas::FreeEmptyTables(int tx, int ty, const TileMemory::Request* request) {
  if (root == nullptr) return;
  // Whether the request in progress keeps the table over the tiles that agree with (tx, ty)
  // above their lowest `shift` bits.
  const auto kept = [&](int shift) {
    return request != nullptr && request->Keeps(*this, tx, ty, shift);
  };
  City*& city = root->rows[CityRow(ty)][CityRow(tx)];
  if (city == nullptr) return;
  Town*& town = city->rows[TownRow(ty)][TownRow(tx)];
  if (town == nullptr) return;
  Street*& street = town->rows[StreetRow(ty)][StreetRow(tx)];
  if (street != nullptr) {
    if (Counted(street)->linked != 0 || kept(6)) return;
    delete Counted(street);
    street = nullptr;
    --Counted(town)->linked;
    --tableCount;
    memory.TablesFreed(TileMemory::kTableBytes);
  }
  if (Counted(town)->linked != 0 || kept(12)) return;
  delete Counted(town);
  town = nullptr;
  --Counted(city)->linked;
  --tableCount;
  memory.TablesFreed(TileMemory::kTableBytes);
  if (Counted(city)->linked != 0 || kept(18)) return;
  delete Counted(city);
  city = nullptr;
  --Counted(root)->linked;
  --tableCount;
  memory.TablesFreed(TileMemory::kTableBytes);
  if (Counted(root)->linked != 0 || (request != nullptr && request->KeepsRoot(*this))) return;
  delete Counted(root);
  root = nullptr;
  --tableCount;
  memory.TablesFreed(TileMemory::kRegionBytes);
}

void VirtualMegaCanvas::Clear() {
  if (root == nullptr) return;
  TileMemory& m = memory;
  ForEachChild(*root, [&m](City* city) {
    ForEachChild(*city, [&m](Town* town) {
      ForEachChild(*town, [&m](Street* street) {
        ForEachChild(*street, [&m](Image* tile) {
          m.Forget(*static_cast<Tile*>(tile));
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
  m.TablesFreed((tableCount - 1) * TileMemory::kTableBytes + TileMemory::kRegionBytes);
  tileCount = 0;
  tableCount = 0;
}
