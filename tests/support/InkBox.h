#pragma once

#include <QImage>
#include <QRect>
#include <cstdint>

// Bounding box of the pixels within region that differ from background (RGB only); a null
// QRect when there are none.
inline QRect InkBox(const QImage& image, const QRect& region, std::uint32_t background) {
  int left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
  const QRect r = region.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      if ((image.pixel(x, y) & 0xFFFFFF) == (background & 0xFFFFFF)) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (left > right) return QRect();
  return QRect(QPoint(left, top), QPoint(right, bottom));
}
