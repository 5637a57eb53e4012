/*
 * Keeps a 32-bit picture and its recorded size in step while it is resized, taken over from
 * elsewhere or allocated unwritten. The recorded size can differ from the picture's: while one
 * side is 0 the picture is null, yet the other side is remembered.
 */
#include "gfx/TBitmap.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "gfx/TCanvas.h"

namespace {

constexpr std::uint32_t kOpaqueWhite = 0xFFFFFFFF;

}  // namespace

TBitmap::TBitmap() : canvas(std::make_unique<TCanvas>(this)) {}

TBitmap::~TBitmap() = default;

void TBitmap::SetWidth(int w) { Resize(w, height); }

void TBitmap::SetHeight(int h) { Resize(width, h); }

void TBitmap::Adopt(QImage image) {
  if (image.format() != QImage::Format_RGB32) image = image.convertToFormat(QImage::Format_RGB32);
  picture = std::move(image);
  width = picture.width();
  height = picture.height();
}

void TBitmap::Adopt(TBitmap& other) {
  Adopt(std::move(other.picture));  // leaves other.picture null
  other.width = 0;
  other.height = 0;
}

void TBitmap::SetSizeUnwritten(int w, int h) {
  // Dropping the old picture first means the old and new pixels need not fit in memory together.
  picture = QImage();
  width = 0;
  height = 0;
  if (w <= 0 || h <= 0) return;
  QImage image(w, h, QImage::Format_RGB32);
  if (image.isNull()) throw std::bad_alloc();
  picture = std::move(image);
  width = w;
  height = h;
}

void TBitmap::SetPixelFormat(TPixelFormat /*format*/) {}

std::uint32_t* TBitmap::ScanLine(int row) {
  return reinterpret_cast<std::uint32_t*>(picture.scanLine(row));
}

void TBitmap::Resize(int w, int h) {
  w = std::max(w, 0);
  h = std::max(h, 0);
  if (w == width && h == height) return;
  // SetWidth(300) on an empty bitmap only records 300 and leaves the picture null; SetHeight(200)
  // then allocates 300 x 200. The members change last, so a failed allocation keeps the old
  // picture and size.
  QImage resized;
  if (w > 0 && h > 0) {
    resized = QImage(w, h, QImage::Format_RGB32);
    if (resized.isNull()) throw std::bad_alloc();
    resized.fill(kOpaqueWhite);
    const int keepW = std::min(w, picture.width());
    const int keepH = std::min(h, picture.height());
    for (int r = 0; r < keepH; ++r) {
      std::memcpy(resized.scanLine(r), picture.constScanLine(r),
                  static_cast<std::size_t>(keepW) * sizeof(std::uint32_t));
    }
  }
  picture = std::move(resized);
  width = w;
  height = h;
}
