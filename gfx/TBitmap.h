#pragma once

#include <QImage>
#include <cstdint>
#include <memory>

class TCanvas;

enum TPixelFormat { pf32bit };

// An off-screen picture of 32-bit pixels (QImage::Format_RGB32, 0xAARRGGBB words with alpha
// kept at 0xFF) with direct row access and a canvas to draw on. Width and height are set one at
// a time; while either is 0 the picture is the null image. Resizing keeps the pixels of the
// overlapping part and paints the new ones white.
class TBitmap {
 public:
  TBitmap();
  ~TBitmap();

  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int Width() const { return width; }
  int Height() const { return height; }
  // Throws std::bad_alloc when the picture cannot be allocated.
  void SetWidth(int w);
  void SetHeight(int h);
  // Takes over a Format_RGB32 picture whole, with its size: a picture made elsewhere replaces
  // this one without a copy.
  void Adopt(QImage image);
  // Takes over the picture of another bitmap the same way; that one is left 0 x 0.
  void Adopt(TBitmap& other);
  // Gives the picture the size w x h with its pixels left unwritten, for a caller that writes
  // every row itself. Throws std::bad_alloc when the picture cannot be allocated, leaving the
  // bitmap 0 x 0.
  void SetSizeUnwritten(int w, int h);
  // Only 32 bits per pixel exists; the picture always has it.
  void SetPixelFormat(TPixelFormat format);
  TPixelFormat PixelFormat() const { return pf32bit; }

  // The pixels of row r (0 at the top), Width() words; row must lie within 0 to Height() - 1.
  std::uint32_t* ScanLine(int row);

  // The canvas drawing on this bitmap; the pointer stays valid for the bitmap's life.
  TCanvas* Canvas() { return canvas.get(); }

  QImage& Picture() { return picture; }
  const QImage& Picture() const { return picture; }

 private:
  void Resize(int w, int h);

  int width = 0;
  int height = 0;
  QImage picture;
  std::unique_ptr<TCanvas> canvas;
};
