#include <QAccessible>
#include <QLabel>
#include <QSlider>
#include <QTest>

#include "tests/ui/WindowsFixture.h"
#include "ui/Accessibility.h"

namespace {

// What an assistive technology asks of the windows' accessible interfaces. (That it is told of
// changes needs a real accessibility bus: the end-to-end test listens there.)
class Accessible : public WindowsFixture {
 protected:
  static QAccessibleInterface* Of(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
  }
  static QString Description(QObject* object) { return Of(object)->text(QAccessible::Description); }

  // Ticks until the window's picture is complete (a few ticks of 16 new tiles each).
  static void TickUntilComplete(TScanForm* form) {
    for (int i = 0; i < 100 && form->Dirty(); ++i) form->Timer1Timer(form->Timer1);
    ASSERT_FALSE(form->Dirty());
  }
};

TEST_F(Accessible, WindowsAreFramesNamedByTheirCaptionsAndPicturesAreNamedImages) {
  struct Case {
    QWidget* widget;
    QAccessible::Role role;
    const char* name;
  };
  for (const Case& c :
       {Case{FormMandelbrotScan, QAccessible::Window, "マンデルブロ集合　　Ver.2015.04.01"},
        Case{FormJuliaScan, QAccessible::Window, "ジュリア集合"},
        Case{Form1, QAccessible::Window, "色調整"},
        Case{FormMandelbrotScan->Image1, QAccessible::Graphic, "マンデルブロ集合の図"},
        Case{FormJuliaScan->Image1, QAccessible::Graphic, "ジュリア集合の図"}}) {
    SCOPED_TRACE(c.name);
    QAccessibleInterface* iface = Of(c.widget);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), c.role);
    EXPECT_EQ(iface->text(QAccessible::Name), QString::fromUtf8(c.name));
  }
  // The captions themselves are untouched.
  EXPECT_EQ(FormJuliaScan->windowTitle(), QString::fromUtf8("ジュリア集合"));
}

TEST_F(Accessible, SlidersAreNamedAndLabelledByTheirLabels) {
  struct Case {
    QSlider* slider;
    QLabel* label;
    const char* name;
  };
  for (const Case& c : {Case{Form1->TrackBar1, Form1->Label1, "ガンマ補正"},
                        Case{Form1->TrackBar2, Form1->Label2, "色相"}}) {
    SCOPED_TRACE(c.name);
    QAccessibleInterface* iface = Of(c.slider);
    EXPECT_EQ(iface->role(), QAccessible::Slider);
    EXPECT_EQ(iface->text(QAccessible::Name), QString::fromUtf8(c.name));
    const auto labels = iface->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0].first->object(), c.label);
    EXPECT_EQ(c.label->text(), QString::fromUtf8(c.name));
  }
}

TEST_F(Accessible, SliderDescriptionsFollowTheValuesSent) {
  struct Case {
    QSlider* slider;
    int position;
    const char* description;
  };
  for (const Case& c : {Case{Form1->TrackBar1, 10, "ガンマ 1.0（0.5～1.5）"},
                        Case{Form1->TrackBar1, 5, "ガンマ 0.5（0.5～1.5）"},
                        Case{Form1->TrackBar1, 7, "ガンマ 0.7（0.5～1.5）"},
                        Case{Form1->TrackBar1, 15, "ガンマ 1.5（0.5～1.5）"},
                        Case{Form1->TrackBar2, 90, "色相係数 90（10～300）"},
                        Case{Form1->TrackBar2, 10, "色相係数 10（10～300）"},
                        Case{Form1->TrackBar2, 300, "色相係数 300（10～300）"}}) {
    SCOPED_TRACE(c.description);
    c.slider->setValue(c.position);
    EXPECT_EQ(Description(c.slider), QString::fromUtf8(c.description));
  }
  Form1->MenuResetClick(Form1->MenuReset);
  EXPECT_EQ(Description(Form1->TrackBar1), QString::fromUtf8("ガンマ 1.0（0.5～1.5）"));
  EXPECT_EQ(Description(Form1->TrackBar2), QString::fromUtf8("色相係数 90（10～300）"));
}

TEST_F(Accessible, PictureDescriptionGivesTheCentreToThePixelAndTheZoom) {
  // The centre is client (316, 238) of the 632 x 476 window: ((316 + offsetX) / scale, ...).
  struct Case {
    int zoomLevel, offsetX, offsetY;
    const char* description;
  };
  for (const Case& c : {Case{42, -320, -240, "中心 -0.031 - 0.016i、倍率 128"},
                        Case{42, -316, -238, "中心 0.000 + 0.000i、倍率 128"},  // never "-0"
                        Case{-100, -329, -233, "中心 -1.3 + 0.5i、倍率 10"},    // lower limit
                        Case{0, 0, 0, "中心 31.6 + 23.8i、倍率 10"},  // 1 px per unit: at the limit
                        Case{54, 0, -238, "中心 0.617 + 0.000i、倍率 512"},
                        Case{120, -743956, 131588, "中心 -0.743640 + 0.131826i、倍率 1000000"}}) {
    SCOPED_TRACE(c.description);
    FormMandelbrotScan->SetOffsets(c.offsetX, c.offsetY);
    FormMandelbrotScan->SetZoomLevel(c.zoomLevel);  // anchor at the origin: offsets stay
    EXPECT_EQ(Description(FormMandelbrotScan->Image1), QString::fromUtf8(c.description));
  }
}

TEST_F(Accessible, JuliaPictureDescriptionStartsWithItsConstant) {
  struct Case {
    double x, y;
    const char* description;
  };
  for (const Case& c :
       {Case{-0.75, 0.0, "定数 c = -0.75 + 0i、中心 -0.031 - 0.016i、倍率 128"},
        Case{0.285, -0.01, "定数 c = 0.285 - 0.01i、中心 -0.031 - 0.016i、倍率 128"},
        Case{-0.0, -0.0, "定数 c = 0 + 0i、中心 -0.031 - 0.016i、倍率 128"},
        Case{-0.7436438, 0.1318259,
             "定数 c = -0.743644 + 0.131826i、中心 -0.031 - 0.016i、倍率 128"}}) {
    SCOPED_TRACE(c.description);
    FormJuliaScan->SetJuliaConstant(c.x, c.y);
    EXPECT_EQ(Description(FormJuliaScan->Image1), QString::fromUtf8(c.description));
  }
}

TEST_F(Accessible, TheZoomReadoutTellsWhileAPictureIsComputed) {
  TScanForm* form = FormMandelbrotScan;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));  // so that a repaint paints at once
  const QString computing = QString::fromUtf8("計算中");
  // From the first picture on: computing until the view is complete, whatever the colour.
  form->Timer1Timer(form->Timer1);
  EXPECT_TRUE(form->Dirty()) << "the first picture takes more than one tick";
  EXPECT_EQ(Description(form->Panel1), computing);
  TickUntilComplete(form);
  EXPECT_EQ(Description(form->Panel1), QString());
  EXPECT_EQ(form->Panel1->text(), QString::fromUtf8("   128 倍"));  // the read-out as designed

  // A wheel notch: the picture's description follows the view; the read-out says computing
  // at once (the quick draw), until the tick that completes the new picture.
  bool handled = false;
  form->FormMouseWheelDown(form, Qt::NoModifier, QPoint(400, 300), handled);
  ASSERT_TRUE(handled);
  EXPECT_EQ(Description(form->Image1), QString::fromUtf8("中心 -0.035 - 0.018i、倍率 114"));
  EXPECT_EQ(Description(form->Panel1), computing);
  TickUntilComplete(form);
  EXPECT_EQ(Description(form->Panel1), QString());
}

}  // namespace
