#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <string>
#include <vector>

#include "CJuliaPainter.h"
#include "CMandelbrotPainter.h"
#include "ColorTune.h"
#include "UnitJuliaScan.h"
#include "UnitMandelbrotScan.h"

// Painters that log every emptying of their layer cache, which is how a gamma, hue or constant
// change shows itself from outside.
class LoggingMandelbrotPainter : public CMandelbrotPainter {
 public:
  std::vector<std::string>* log = nullptr;
  void ClearCache() override {
    if (log != nullptr) log->push_back("M");
    CMandelbrotPainter::ClearCache();
  }
};

class LoggingJuliaPainter : public CJuliaPainter {
 public:
  std::vector<std::string>* log = nullptr;
  void ClearCache() override {
    if (log != nullptr) log->push_back("J");
    CJuliaPainter::ClearCache();
  }
};

// The three windows, wired through their globals as start-up wires them, with fresh painters.
class WindowsFixture : public testing::Test {
 protected:
  void SetUp() override {
    FormMandelbrotScan = new TFormMandelbrotScan();
    FormJuliaScan = new TFormJuliaScan();
    Form1 = new TForm1();
    mandelbrot = new LoggingMandelbrotPainter();
    julia = new LoggingJuliaPainter();
    mandelbrot->log = &log;
    julia->log = &log;
    // Timers would tick on their own while a test spins the event loop.
    FormMandelbrotScan->Timer1->stop();
    FormJuliaScan->Timer1->stop();
    FormMandelbrotScan->SetPainter(mandelbrot);
    FormJuliaScan->SetPainter(julia);
    FormMandelbrotScan->show();
    FormJuliaScan->show();
    Form1->show();
  }

  void TearDown() override {
    delete Form1;
    delete FormJuliaScan;
    delete FormMandelbrotScan;
    Form1 = nullptr;
    FormJuliaScan = nullptr;
    FormMandelbrotScan = nullptr;
    delete mandelbrot;
    delete julia;
  }

  // Colour the painter gives a count, as an opaque pixel.
  static QRgb PixelOf(const CMandelbrotPainter& p, int count) {
    const int index = (p.gammaTable[count] * p.hue / 100 + 100) % 1020;
    return static_cast<QRgb>(p.colorRing[index]) | 0xFF000000u;
  }

  static QImage Picture(TScanForm* form) { return form->Image1->Picture()->Picture(); }

  LoggingMandelbrotPainter* mandelbrot = nullptr;
  LoggingJuliaPainter* julia = nullptr;
  std::vector<std::string> log;
};
