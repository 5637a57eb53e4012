#include "gfx/TCanvas.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "gfx/TBitmap.h"

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000;
constexpr TColor kSystemColorFlag = 0xFF000000;
constexpr TColor kDefaultWindowColor = 0xF0F0F0;

// Clipped span [lo, hi) of [from, to) within [0, limit), in 64 bits so that no sum overflows.
struct Span {
  int lo;
  int hi;
};

Span Clip(std::int64_t from, std::int64_t to, int limit) {
  const std::int64_t lo = std::clamp<std::int64_t>(from, 0, limit);
  const std::int64_t hi = std::clamp<std::int64_t>(to, 0, limit);
  return {static_cast<int>(lo), static_cast<int>(hi)};
}

QRectF ToQRectF(const TRect& r) {
  // Width and height in doubles: Right - Left may leave the int range.
  return QRectF(r.Left, r.Top, static_cast<double>(r.Right) - r.Left,
                static_cast<double>(r.Bottom) - r.Top);
}

}  // namespace

QColor ToQColor(TColor color) { return QColor::fromRgb(kOpaque | ResolveColor(color)); }

TColor ResolveColor(TColor color) {
  if ((color & kSystemColorFlag) == 0) return color;
  if (color == clBtnFace) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
      return QGuiApplication::palette().window().color().rgb() & 0xFFFFFF;
    }
    return kDefaultWindowColor;
  }
  return color & 0xFFFFFF;
}

TCanvas::TCanvas(TBitmap* targetBitmap) : target(targetBitmap) {}

void TCanvas::FillRect(const TRect& rect) {
  if (brushStyle == bsClear) return;
  QImage& image = target->Picture();
  if (image.isNull()) return;
  const Span cols = Clip(rect.Left, rect.Right, image.width());
  const Span rows = Clip(rect.Top, rect.Bottom, image.height());
  if (cols.lo >= cols.hi) return;
  const std::uint32_t pixel = kOpaque | ResolveColor(brushColor);
  for (int r = rows.lo; r < rows.hi; ++r) {
    std::uint32_t* line = target->ScanLine(r);
    std::fill(line + cols.lo, line + cols.hi, pixel);
  }
}

void TCanvas::MoveTo(int x, int y) {
  penX = x;
  penY = y;
}

void TCanvas::LineTo(int x, int y) {
  const int x0 = penX;
  const int y0 = penY;
  penX = x;
  penY = y;
  QImage& image = target->Picture();
  if (image.isNull()) return;

  if (penWidth > 1) {
    QPainter painter(&image);
    painter.setPen(QPen(ToQColor(penColor), penWidth));
    painter.drawLine(QPoint(x0, y0), QPoint(x, y));
    return;
  }

  // Bresenham from (x0, y0) up to, not including, (x, y); 64-bit steps, clipped per pixel.
  const std::uint32_t pixel = kOpaque | ResolveColor(penColor);
  const std::int64_t dx = std::llabs(std::int64_t{x} - x0);
  const std::int64_t dy = std::llabs(std::int64_t{y} - y0);
  const int stepX = x0 < x ? 1 : -1;
  const int stepY = y0 < y ? 1 : -1;
  const int w = image.width();
  const int h = image.height();

  // Axis-parallel lines, the common case, skip straight to the visible part.
  if (dx == 0 || dy == 0) {
    if (dx == 0 && dy == 0) return;
    if (dy == 0) {
      if (y0 < 0 || y0 >= h) return;
      const std::int64_t from = stepX > 0 ? x0 : std::int64_t{x} + 1;
      const std::int64_t to = stepX > 0 ? x : std::int64_t{x0} + 1;
      const Span cols = Clip(from, to, w);
      std::uint32_t* line = target->ScanLine(y0);
      std::fill(line + cols.lo, line + cols.hi, pixel);
    } else {
      if (x0 < 0 || x0 >= w) return;
      const std::int64_t from = stepY > 0 ? y0 : std::int64_t{y} + 1;
      const std::int64_t to = stepY > 0 ? y : std::int64_t{y0} + 1;
      const Span rows = Clip(from, to, h);
      for (int r = rows.lo; r < rows.hi; ++r) target->ScanLine(r)[x0] = pixel;
    }
    return;
  }

  std::int64_t px = x0;
  std::int64_t py = y0;
  std::int64_t err = dx - dy;
  const std::int64_t steps = std::max(dx, dy);
  for (std::int64_t i = 0; i < steps; ++i) {
    if (px >= 0 && px < w && py >= 0 && py < h) {
      target->ScanLine(static_cast<int>(py))[px] = pixel;
    }
    const std::int64_t e2 = 2 * err;
    if (e2 > -dy) {
      err -= dy;
      px += stepX;
    }
    if (e2 < dx) {
      err += dx;
      py += stepY;
    }
  }
}

void TCanvas::TextOut(int x, int y, const std::string& utf8) {
  QImage& image = target->Picture();
  if (image.isNull() || utf8.empty()) return;
  const QString text = QString::fromStdString(utf8);
  QPainter painter(&image);
  painter.setFont(font);
  const QFontMetrics metrics = painter.fontMetrics();
  if (brushStyle == bsSolid) {
    painter.fillRect(QRect(x, y, metrics.horizontalAdvance(text), metrics.height()),
                     ToQColor(brushColor));
  }
  painter.setPen(ToQColor(fontColor));
  // QPainter places the baseline; the caller gives the top-left corner of the text's box.
  painter.drawText(QPoint(x, y + metrics.ascent()), text);
}

void TCanvas::CopyRect(const TRect& dest, TCanvas* source, const TRect& src) {
  if (IsEmpty(dest) || IsEmpty(src)) return;
  QImage& image = target->Picture();
  // A shallow copy: when source and target are one bitmap, the painter's detach of the target
  // leaves this copy holding the pixels as they were before the copy.
  const QImage from = source->target->Picture();
  if (image.isNull() || from.isNull()) return;
  QPainter painter(&image);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(ToQRectF(dest), from, ToQRectF(src));
}
