#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <string>
#include <vector>

#include "app/Startup.h"
#include "painters/CJuliaPainter.h"
#include "painters/CMandelbrotPainter.h"
#include "ui/ColorTune.h"
#include "ui/UnitJuliaScan.h"
#include "ui/UnitMandelbrotScan.h"

// Painters that log every emptying of their layer cache, which is how a gamma, hue or constant
// change shows itself from outside.
class LoggingMandelbrotPainter : public CMandelbrotPainter {
 public:
  using CMandelbrotPainter::CMandelbrotPainter;
  std::vector<std::string>* log = nullptr;
  void ClearCache() override {
    if (log != nullptr) log->push_back("M");
    CMandelbrotPainter::ClearCache();
  }
};

class LoggingJuliaPainter : public CJuliaPainter {
 public:
  using CJuliaPainter::CJuliaPainter;
  std::vector<std::string>* log = nullptr;
  void ClearCache() override {
    if (log != nullptr) log->push_back("J");
    CJuliaPainter::ClearCache();
  }
};

// The three windows, shown and wired through their globals as start-up wires them, with the
// given painters; the timers are stopped so that ticks come from the test only.
inline void CreateWindows(CMapPainter* mandelbrotPainter, CMapPainter* juliaPainter) {
  FormMandelbrotScan = new TFormMandelbrotScan();
  FormJuliaScan = new TFormJuliaScan();
  Form1 = new TForm1();
  KeepAboveMandelbrotWindow(Form1);
  FormMandelbrotScan->Timer1->stop();
  FormJuliaScan->Timer1->stop();
  FormMandelbrotScan->SetPainter(mandelbrotPainter);
  FormJuliaScan->SetPainter(juliaPainter);
  FormMandelbrotScan->show();
  FormJuliaScan->show();
  Form1->show();
}

// A mouse event at client pixel (x, y) of the window's image, as the windowing system sends it.
inline void SendMouse(TScanForm* form, QEvent::Type type, Qt::MouseButton button,
                      Qt::MouseButtons buttons, int x, int y) {
  QMouseEvent e(type, QPointF(x, y), form->Image1->mapToGlobal(QPointF(x, y)), button, buttons,
                Qt::NoModifier);
  QApplication::sendEvent(form->Image1, &e);
}

// A wheel event over the window, as the windowing system sends it: delta in eighths of a degree
// (120 a notch), {0, y} for a vertical turn.
inline void SendWheel(TScanForm* form, QPoint delta,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  const QPointF at(100, 100);
  QWheelEvent e(at, form->mapToGlobal(at), QPoint(), delta, Qt::NoButton, modifiers,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(form, &e);
}

// Deletes the windows; each clears its own global.
inline void DeleteWindows() {
  delete Form1;
  delete FormJuliaScan;
  delete FormMandelbrotScan;
}

// The three windows with fresh painters, sharing one bound, that log every emptying of their
// caches.
class WindowsFixture : public testing::Test {
 protected:
  void SetUp() override {
    mandelbrot = new LoggingMandelbrotPainter(memory);
    julia = new LoggingJuliaPainter(memory);
    mandelbrot->log = &log;
    julia->log = &log;
    CreateWindows(mandelbrot, julia);
  }

  void TearDown() override {
    DeleteWindows();
    delete mandelbrot;
    delete julia;
  }

  // Colour the painter's palette gives a count, as an opaque pixel.
  static QRgb PixelOf(const CMandelbrotPainter& p, int count) {
    return static_cast<QRgb>(p.CurrentPalette().ColorOfCount(count)) | 0xFF000000u;
  }

  static QImage Picture(TScanForm* form) { return form->Image1->Picture()->Picture(); }

  // Ticks the window until its picture is up to date (no longer dirty).
  static void Settle(TScanForm* form) {
    for (int tick = 0; tick < 100 && form->Dirty(); ++tick) {
      form->Timer1Timer(form->Timer1);
      ASSERT_TRUE(QTest::qWaitFor([form] { return !form->PaintsPending(); }, 10000));
    }
    ASSERT_FALSE(form->Dirty());
  }

  TileMemory memory;  // the painters' bound, as start-up makes it
  LoggingMandelbrotPainter* mandelbrot = nullptr;
  LoggingJuliaPainter* julia = nullptr;
  std::vector<std::string> log;
};
