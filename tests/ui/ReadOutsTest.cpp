// The read-outs fit their panels with the fonts installed on the desktop.
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <map>

#include "tests/ui/WindowsFixture.h"

namespace {

using ReadOuts = WindowsFixture;

// Columns of lime (the caption's colour) on the panel's grey, left and right inclusive; -1, -1
// when there is none.
std::pair<int, int> InkColumns(const QImage& image) {
  int left = -1;
  int right = -1;
  for (int x = 0; x < image.width(); ++x) {
    for (int y = 0; y < image.height(); ++y) {
      const QRgb p = image.pixel(x, y);
      if (qGreen(p) > qRed(p) + 60) {
        if (left < 0) left = x;
        right = x;
        break;
      }
    }
  }
  return {left, right};
}

// The caption as the panel would draw it with room to spare: its ink width [px].
int UnclippedInkWidth(const TPanel* panel, const QString& text, double scale) {
  QImage image(400, panel->height(), QImage::Format_RGB32);
  image.fill(QColor(128, 128, 128));
  QPainter painter(&image);
  painter.setFont(panel->font());
  painter.setPen(QColor(0, 255, 0));
  painter.translate(100, 0);
  painter.scale(scale, 1.0);
  painter.drawText(QPointF(0, painter.fontMetrics().ascent()), text);
  painter.end();
  const auto [left, right] = InkColumns(image);
  return right - left + 1;
}

// Every read-out the panels show while the pointer crosses the whole client area, at both ends
// of the zoom range and in between, near the plane origin (where "%.4g" gives its longest texts,
// such as "X=-0.0001006" and "X=-1.178e-05") and farther out.
std::map<QString, TPanel*> ReadOutsOfAllViews(TScanForm* f) {
  struct View {
    int zoomLevel;
    int offsetX, offsetY;
  };
  const View views[] = {
      {42, -320, -240},    // as constructed: scale 128
      {19, -320, -240},    // scale 10
      {119, -320, -240},   // scale 934,175 about the origin
      {120, 299700, 110},  // scale 1,000,000 about (0.3, 0.0001)
      {84, -9000, -4500},  // scale 16384
  };
  std::map<QString, TPanel*> texts;
  for (const View& v : views) {
    f->SetZoomLevel(v.zoomLevel);
    f->SetOffsets(v.offsetX, v.offsetY);
    for (int x = 0; x < TScanForm::kClientWidth; ++x) {
      f->Image1MouseMove(f->Image1, {}, x, x % TScanForm::kClientHeight);
      texts[f->Panel2->text()] = f->Panel2;
      texts[f->Panel3->text()] = f->Panel3;
    }
  }
  return texts;
}

TEST_F(ReadOuts, CoordinatesFitTheirPanelsWithTheInstalledFonts) {
  TScanForm* f = FormMandelbrotScan;
  EXPECT_TRUE(QFontInfo(f->Panel2->font()).family().startsWith("Nimbus Sans Narrow"));
  const std::map<QString, TPanel*> texts = ReadOutsOfAllViews(f);
  ASSERT_TRUE(texts.count(QStringLiteral("X=-0.8672")));
  ASSERT_TRUE(texts.count(QStringLiteral("X=-0.0001006")));
  ASSERT_TRUE(texts.count(QStringLiteral("X=-1.178e-05")));
  qsizetype longest = 0;
  for (const auto& entry : texts) longest = std::max(longest, entry.first.size());
  EXPECT_EQ(longest, 12);

  int narrowed = 0;
  for (const auto& [text, panel] : texts) {
    panel->setText(text);
    const int inside = panel->contentsRect().width();
    ASSERT_EQ(inside, 55);
    // Up to ten characters ("X=-0.8672", "Y=-0.01234") the face alone fits them.
    if (text.size() <= 10) {
      EXPECT_LE(QFontMetrics(panel->font()).horizontalAdvance(text), inside) << text.toStdString();
      EXPECT_EQ(panel->CaptionScale(), 1.0) << text.toStdString();
    }
    if (panel->CaptionScale() < 1.0) ++narrowed;
    EXPECT_GE(panel->CaptionScale(), 0.85) << text.toStdString();  // still legible

    // Drawn whole: every column of its ink inside the frame, none cut off.
    const QImage drawn = panel->grab().toImage();
    const auto [left, right] = InkColumns(drawn);
    EXPECT_GE(left, 1) << text.toStdString();
    EXPECT_LE(right, 55) << text.toStdString();
    EXPECT_NEAR(right - left + 1, UnclippedInkWidth(panel, text, panel->CaptionScale()), 1)
        << text.toStdString();
  }
  EXPECT_GT(narrowed, 0);  // the eleven- and twelve-character read-outs
}

TEST_F(ReadOuts, TheLargestZoomFactorFitsItsPanel) {
  TScanForm* f = FormJuliaScan;
  f->SetZoomLevel(120);
  ASSERT_EQ(f->Panel1->text(), QString::fromUtf8("1000000 倍"));
  EXPECT_EQ(f->Panel1->contentsRect().width(), 95);
  EXPECT_LE(QFontMetrics(f->Panel1->font()).horizontalAdvance(f->Panel1->text()), 95);
  EXPECT_EQ(f->Panel1->CaptionScale(), 1.0);
}

}  // namespace
