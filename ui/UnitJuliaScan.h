#pragma once

#include "ui/ScanForm.h"

// The Julia window: the Julia set of the constant last picked in the Mandelbrot window.
class TFormJuliaScan : public TScanForm {
 public:
  TFormJuliaScan();
  ~TFormJuliaScan() override;

  // Gives the painter the constant x + iy (discarding its Julia tiles); the view stays.
  void SetJuliaConstant(double x, double y);

  // Makes the window visible: shown again if closed, restored if minimised and then put in
  // front, left where it is otherwise. Never takes the keyboard focus.
  void ComeBack();

 protected:
  CMandelbrotPainter* FractalPainter() const override;
  PictureView DescribedView() const override;
};

extern TFormJuliaScan* FormJuliaScan;
