#pragma once

#include <QLabel>

#include "gfx/TColor.h"

// A read-out panel: lowered bevel, filled background, centred caption. A caption wider than the
// panel's inside is drawn narrowed to fit it rather than cut at both ends.
class TPanel : public QLabel {
 public:
  explicit TPanel(QWidget* parent);
  void SetColor(TColor color);
  void SetFontColor(TColor color);

  // The horizontal scale the caption is drawn at: 1 where it fits, below 1 where it is
  // narrowed to the inside width [px].
  double CaptionScale() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
