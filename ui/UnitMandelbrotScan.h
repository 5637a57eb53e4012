#pragma once

#include "ui/ScanForm.h"

// The main window: the Mandelbrot set. A left or middle release sets the Julia window's constant
// to the plane point under the pointer and shows that window. Accepts file drags, ignores drops.
class TFormMandelbrotScan : public TScanForm {
 public:
  TFormMandelbrotScan();
  ~TFormMandelbrotScan() override;

  void Image1MouseUp(QObject* sender, TMouseButton button, Qt::KeyboardModifiers shift, int x,
                     int y) override;

 protected:
  CMandelbrotPainter* FractalPainter() const override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

extern TFormMandelbrotScan* FormMandelbrotScan;
