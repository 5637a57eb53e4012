#pragma once

#include <QColor>
#include <QFont>
#include <string>

#include "gfx/TColor.h"
#include "gfx/TRect.h"

class TBitmap;

// The opaque Qt colour of a colour word, system colours resolved (see ResolveColor).
QColor ToQColor(TColor color);

enum TBrushStyle { bsSolid, bsClear };

// Drawing tools over one TBitmap, in the bitmap's pixel coordinates (x right, y down). Keeps
// brush, pen and font settings and the pen position between calls. Lines are one pixel wide
// for pen widths up to 1 and leave out their end point, so MoveTo(x, t) LineTo(x, b) colours
// rows t to b - 1. Everything outside the bitmap is clipped.
class TCanvas {
 public:
  explicit TCanvas(TBitmap* target);

  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TBitmap* Target() { return target; }

  // Choosing a brush colour also makes a clear brush solid again, so that a fill after it
  // shows that colour.
  void SetBrushColor(TColor color) {
    brushColor = color;
    brushStyle = bsSolid;
  }
  TColor BrushColor() const { return brushColor; }
  void SetBrushStyle(TBrushStyle style) { brushStyle = style; }
  TBrushStyle BrushStyle() const { return brushStyle; }
  void SetPenWidth(int w) { penWidth = w; }
  int PenWidth() const { return penWidth; }
  void SetPenColor(TColor color) { penColor = color; }
  TColor PenColor() const { return penColor; }
  void SetFontColor(TColor color) { fontColor = color; }
  TColor FontColor() const { return fontColor; }
  QFont& Font() { return font; }
  const QFont& Font() const { return font; }
  int PenX() const { return penX; }
  int PenY() const { return penY; }

  // Fills the rectangle with the brush colour; a clear brush fills nothing.
  void FillRect(const TRect& rect);
  void MoveTo(int x, int y);
  // Draws from the pen position to (x, y), leaving out (x, y), and moves the pen there.
  void LineTo(int x, int y);
  // Draws the text with the font colour, its top-left corner at (x, y); a solid brush first
  // fills the text's box with the brush colour.
  void TextOut(int x, int y, const std::string& utf8);
  // Copies the src rectangle of the source canvas's bitmap onto dest of this one, stretching or
  // shrinking it (nearest pixel). Parts of src outside the source bitmap are left out together
  // with their share of dest, which keeps its pixels. Empty rectangles copy nothing.
  void CopyRect(const TRect& dest, TCanvas* source, const TRect& src);

 private:
  TBitmap* target;
  TColor brushColor = clWhite;
  TBrushStyle brushStyle = bsSolid;
  int penWidth = 1;
  TColor penColor = clBlack;
  TColor fontColor = clBlack;
  QFont font;
  int penX = 0;
  int penY = 0;
};
