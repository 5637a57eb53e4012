#pragma once

#include <QLabel>

#include "TColor.h"

// A read-out panel: lowered bevel, filled background, centred caption.
class TPanel : public QLabel {
 public:
  explicit TPanel(QWidget* parent);
  void SetColor(TColor color);
  void SetFontColor(TColor color);
};
