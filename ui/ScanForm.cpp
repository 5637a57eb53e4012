#include "ui/ScanForm.h"

#include <QAction>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "gfx/TColor.h"
#include "painters/CMandelbrotPainter.h"
#include "painters/NumberConversion.h"
#include "ui/Accessibility.h"
#include "ui/ClientSize.h"
#include "ui/ColorTune.h"
#include "ui/FormFonts.h"

std::int64_t DeviceOffset(int offset, double ratio) {
  return static_cast<std::int64_t>(std::floor(static_cast<double>(offset) * ratio));
}

int PaintsPerTick(double ratio) {
  // The tolerance keeps a ratio whose square is whole (up to rounding, as for the root of 2)
  // from getting one paint more.
  return std::max(1, static_cast<int>(std::ceil(ratio * ratio - 1e-9)));
}

int PaintsPerTick(double ratio, int pictureWidth, int pictureHeight) {
  // A layer is made of whole 256-pixel blocks, so the work of a picture grows with the blocks its
  // device pixels span rather than with their exact count; the designed picture spans 3 x 2.
  constexpr std::int64_t kBlock = CLayerCashedPainter::kSnap;  // [device px] at a level's own scale
  const auto blocks = [](int extent) {
    return (std::max<std::int64_t>(extent, 0) + kBlock - 1) / kBlock;
  };
  const std::int64_t designed = blocks(TScanForm::kClientWidth) * blocks(TScanForm::kClientHeight);
  const std::int64_t spanned = blocks(pictureWidth) * blocks(pictureHeight);
  // To the nearest, halves down: the designed view's layer spans more blocks than its picture
  // (4 x 2), so rounding up would fill larger pictures in fewer ticks than the designed one.
  const std::int64_t bySize = (2 * spanned + designed - 1) / (2 * designed);
  return static_cast<int>(
      std::clamp<std::int64_t>(bySize, PaintsPerTick(ratio), std::numeric_limits<int>::max()));
}

namespace {

// trunc toward zero in 64 bits: the bounds in device pixels may pass the int range on screens
// of a ratio above 2 (1000 plane units at 1,000,000 px per unit and more). Held within 9e18 so
// that an offset subtracted from them cannot leave the 64-bit range.
std::int64_t Trunc64(double value) {
  constexpr double kLimit = 9.0e18;
  return TruncToInt<std::int64_t>(std::clamp(value, -kLimit, kLimit));
}

// The set windows' face, which their panels share.
QFont ScanFormFont() { return DesignedFont({QStringLiteral("ＭＳ Ｐゴシック")}, 12); }

TPanel* MakePanel(QWidget* parent, const char* caption, int left, int top, int width) {
  auto* panel = new TPanel(parent);
  panel->setGeometry(left, top, width, 17);
  panel->setFont(ScanFormFont());
  panel->SetColor(clGray);
  panel->SetFontColor(clLime);
  panel->setText(QString::fromUtf8(caption));
  return panel;
}

}  // namespace

TScanForm::TScanForm(const QString& caption, int left, int top, int panel3Top,
                     const QString& pictureName) {
  setWindowTitle(caption);
  setFont(ScanFormFont());

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(100);
  // Named for whoever profiles the redraw cycle by its events.
  nextPaint = new QTimer(this);
  nextPaint->setObjectName(QStringLiteral("nextPaint"));
  nextPaint->setSingleShot(true);
  nextPaint->setInterval(0);
  nextPicture = new QTimer(this);
  nextPicture->setObjectName(QStringLiteral("nextPicture"));
  nextPicture->setSingleShot(true);
  nextPicture->setInterval(0);
  Image1 = new TImage(this);
  Image1->setGeometry(0, 0, kClientWidth, kClientHeight);
  Panel1 = MakePanel(this, "Panel1", 16, 16, 97);
  Panel2 = MakePanel(this, "Panel2", 16, 40, 57);
  Panel3 = MakePanel(this, "Panel3", 16, panel3Top, 57);
  PopupMenu1 = new QMenu(this);
  MenuColorTune = PopupMenu1->addAction(QStringLiteral("色調整..."));
  MenuCopy = PopupMenu1->addAction(QStringLiteral("コピー"));
  MenuCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  MenuReset = PopupMenu1->addAction(QStringLiteral("リセット"));
  addAction(MenuCopy);  // the shortcut also works while the menu is closed
  Image1->PopupMenu = PopupMenu1;
  Image1->OnPictureRemade = [this] {
    // Resized, or on a screen of another ratio: the view keeps its scale and offsets, the new
    // picture shows the cached layer at once, and the ticks fill in the rest.
    UpdateView(true);
    dirty = true;
  };

  // Sized once the components exist: a resize lays out Image1.
  SetDesignedSizeAndPlace(this, QSize(kClientWidth, kClientHeight), QPoint(left, top));

  Image1->installEventFilter(this);  // sees the buttons actually held before Image1 acts
  Image1->OnMouseDown = [this](TMouseButton b, Qt::KeyboardModifiers s, int x, int y) {
    Image1MouseDown(Image1, b, s, x, y);
  };
  Image1->OnMouseMove = [this](Qt::KeyboardModifiers s, int x, int y) {
    Image1MouseMove(Image1, s, x, y);
  };
  Image1->OnMouseUp = [this](TMouseButton b, Qt::KeyboardModifiers s, int x, int y) {
    Image1MouseUp(Image1, b, s, x, y);
  };
  QObject::connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(Timer1); });
  QObject::connect(nextPaint, &QTimer::timeout, this, [this] { PaintStep(); });
  QObject::connect(nextPicture, &QTimer::timeout, this, [this] { PictureStep(); });
  QObject::connect(MenuColorTune, &QAction::triggered, this,
                   [this] { MenuColorTuneClick(MenuColorTune); });
  QObject::connect(MenuCopy, &QAction::triggered, this, [this] { MenuCopyClick(MenuCopy); });
  QObject::connect(MenuReset, &QAction::triggered, this, [this] { MenuResetClick(MenuReset); });
  Timer1->start();

  SetZoomLevel(kStartZoomLevel);
  MakeAccessible(AccessibleSetWindow{this, Image1, Panel1, pictureName,
                                     [this] { return DescribedView(); },
                                     [this] { return Computing(); }});
}

PictureView TScanForm::DescribedView() const {
  PictureView view;
  view.scale = scale;
  view.offsetX = offsetX;
  view.offsetY = offsetY;
  view.width = width();
  view.height = height();
  return view;
}

TScanForm::~TScanForm() = default;

void TScanForm::SetPainter(CMapPainter* p) {
  painter = p;
  shownValid = false;
  dirty = true;
}

void TScanForm::SetOffsets(int x, int y) {
  offsetX = x;
  offsetY = y;
  dirty = true;
}

void TScanForm::SetZoomLevel(int n) {
  const double oldX = anchorX * scale;
  const double oldY = anchorY * scale;
  zoomLevel = n;
  scale = std::pow(2.0, static_cast<double>(n) / static_cast<double>(stepsPerDoubling));
  if (scale > maxScale) scale = maxScale;
  if (scale < minScale) scale = minScale;
  Panel1->setText(QString::fromStdString(FormatC("%6.0lf 倍", scale)));
  const double dx = anchorX * scale - oldX;
  const double dy = anchorY * scale - oldY;
  offsetX = TruncToInt(offsetX + dx);
  offsetY = TruncToInt(offsetY + dy);
}

void TScanForm::DeviceView(MapRect& world, TRect& dest) const {
  // The picture holds device pixels: the same view of the plane at ratio times the scale, with
  // the offsets carried over by DeviceOffset. At ratio 1 this is the view itself.
  const double ratio = Image1->PictureRatio();
  const double deviceScale = scale * ratio;  // [device px / plane unit]
  const std::int64_t deviceOffsetX = DeviceOffset(offsetX, ratio);
  const std::int64_t deviceOffsetY = DeviceOffset(offsetY, ratio);

  // View in scaled device pixels; 64-bit because offsets may sit at the ends of the int range.
  std::int64_t left = deviceOffsetX;
  std::int64_t top = deviceOffsetY;
  std::int64_t right = deviceOffsetX + DeviceExtent(width(), ratio);
  std::int64_t bottom = deviceOffsetY + DeviceExtent(height(), ratio);
  MapRect b = painter->GetBounds();
  b = MapRect{b.left * deviceScale, b.top * deviceScale, b.right * deviceScale,
              b.bottom * deviceScale};
  if (static_cast<double>(left) < b.left) left = Trunc64(std::floor(b.left));
  if (static_cast<double>(top) < b.top) top = Trunc64(std::floor(b.top));
  if (static_cast<double>(right) > b.right) right = Trunc64(std::ceil(b.right));
  if (static_cast<double>(bottom) > b.bottom) bottom = Trunc64(std::ceil(b.bottom));

  const double r = 1.0 / deviceScale;
  world = MapRect{static_cast<double>(left) * r, static_cast<double>(top) * r,
                  static_cast<double>(right) * r, static_cast<double>(bottom) * r};
  dest = TRect{TruncToInt(left - deviceOffsetX), TruncToInt(top - deviceOffsetY),
               TruncToInt(right - deviceOffsetX), TruncToInt(bottom - deviceOffsetY)};
}

void TScanForm::UpdateView(bool quick) {
  FollowClientSize();
  // While the next picture is being made, nothing is drawn on the stale one: once shown, the
  // next picture gets the cached layer drawn at the view as it is then (OnPictureRemade).
  const bool deferred = Image1->RemakeUnderWay();
  TCanvas* canvas = nullptr;
  if (!deferred) {
    if (Image1->RemakeStalePicture()) shownValid = false;
    canvas = Image1->Canvas();
    canvas->SetBrushColor(clBtnFace);
  }
  if (painter == nullptr) {
    paintsDue = 0;
    return;
  }
  if (quick) {
    pictureDraw = false;  // the quick draw shows the current view: a due picture only repaints
    shownValid = false;   // only a stand-in drawn after a paint is known to stand unchanged
    dirty = true;
    if (deferred) return;
    MapRect world;
    TRect dest;
    DeviceView(world, dest);
    painter->Draw(world, canvas, dest);
    // A picture of several paints a tick is repainted in an event of its own, after the input
    // that came in meanwhile; the designed one at once.
    if (PicturePaintsPerTick() > 1) {
      Image1->update();
    } else {
      Image1->repaint();
    }
    return;
  }
  // A picture with more device pixels needs as many more paints for the view to fill in over the
  // same ticks; each paint keeps its budget of new tiles and blocks the thread no longer than a
  // paint of the designed picture: the next one waits for the events that came in meanwhile.
  // Paints a late tick finds still due are kept, so the pace holds on a slow machine.
  paintsDue += PicturePaintsPerTick();
  PaintStep();
}

void TScanForm::PaintStep() {
  if (paintsDue <= 0) return;
  if (painter == nullptr) {  // taken away between two paints of a tick
    paintsDue = 0;
    Panel1->SetColor(clGray);
    return;
  }
  // A prepared paint only computes: while the next picture is being made it leaves the stale
  // one alone, and the paints keep the pace of the picture to come.
  const bool underWay = Image1->RemakeUnderWay();
  if (!underWay && Image1->RemakeStalePicture()) shownValid = false;
  // With several paints a tick (a scaled screen or a large picture), the picture is not drawn
  // by the paint: the copy of a picture of several times the designed pixels, and its repaint,
  // follow as stretches of their own. The designed picture's tick does it all.
  const bool spreadTick = PicturePaintsPerTick() > 1;
  const bool prepare = spreadTick && painter->CanPrepare();
  if (underWay && !prepare && Image1->RemakeStalePicture()) shownValid = false;
  TCanvas* canvas = Image1->Canvas();
  MapRect world;
  TRect dest;
  DeviceView(world, dest);  // the view as it is now: a drag may have moved it since the tick
  Panel1->SetColor(clRed);
  // Where a tick has several paints they are events of their own, and an update shows the red
  // between them: a repaint at once would also bring in whatever else of the window is due, a
  // whole large picture after a drag step. Until the window has been drawn once, though, the
  // repaint is what maps it: on Wayland a scaled window whose first drawing is only asked for
  // never appears.
  if (spreadTick && Image1->HasPainted()) {
    Panel1->update();
  } else {
    Panel1->repaint();
  }
  const int status = prepare ? painter->Prepare(world, dest) : painter->Paint(world, canvas, dest);
  --paintsDue;
  dirty = status != kComplete;
  if (status == kComplete) {
    paintsDue = 0;
    // A new layer: a prepared paint leaves its drawing to PictureStep, a full one has drawn it.
    if (prepare) {
      shownValid = false;
    } else {
      Shown(world, dest);
    }
  } else if (paintsDue > 0) {
    // Unfinished, and the tick has paints left: the picture is as the last draw left it, and
    // stays so until the next paint, after the events that came in meanwhile.
    nextPaint->start();
    return;
  }
  // A prepared paint that completed, or the last of an unfinished tick, leaves a draw of the
  // cached layer: the new picture or the stretched stand-in.
  const bool draw = prepare || status != kComplete;
  if (spreadTick) {
    // The picture keeps what it shows until then: an unfinished paint draws nothing, and a
    // prepared one only brings the cached layer up to date.
    pictureDraw = draw;
    pictureDue = true;
    nextPicture->start();
    return;
  }
  const bool changed = !draw || DrawStandIn(world, canvas, dest);
  Panel1->SetColor(clGray);
  if (changed) Image1->repaint();
}

void TScanForm::Shown(const MapRect& world, const TRect& dest) {
  shownValid = true;
  shownWorld = world;
  shownDest = dest;
}

bool TScanForm::DrawStandIn(const MapRect& world, TCanvas* canvas, const TRect& dest) {
  // An unfinished paint leaves the cached layer as it was, so the picture already shows what a
  // draw of the same view would.
  if (shownValid && world == shownWorld && dest == shownDest) return false;
  painter->Draw(world, canvas, dest);
  Shown(world, dest);
  return true;
}

int TScanForm::PicturePaintsPerTick() const {
  const TBitmap* picture = Image1->Picture();
  if (picture == nullptr) return PaintsPerTick(Image1->PictureRatio());
  if (Image1->RemakeUnderWay()) {  // the pace of the picture being made
    const double ratio = Image1->devicePixelRatioF();
    return PaintsPerTick(ratio, DeviceExtent(Image1->width(), ratio),
                         DeviceExtent(Image1->height(), ratio));
  }
  return PaintsPerTick(Image1->PictureRatio(), picture->Width(), picture->Height());
}

void TScanForm::PictureStep() {
  if (!pictureDue) return;
  pictureDue = false;
  Panel1->SetColor(clGray);
  bool changed = true;
  if (Image1->RemakeUnderWay()) {
    changed = false;  // the next picture, once shown, gets the cached layer at the view then
  } else if (pictureDraw && painter != nullptr) {
    if (Image1->RemakeStalePicture()) shownValid = false;
    TCanvas* canvas = Image1->Canvas();
    MapRect world;
    TRect dest;
    DeviceView(world, dest);  // the view as it is now, as a quick draw would show it
    changed = DrawStandIn(world, canvas, dest);
  }
  pictureDraw = false;
  // Shown by the next repaint of the window, an event of its own.
  if (changed) Image1->update();
}

void TScanForm::SetGamma(double g) {
  if (CMandelbrotPainter* p = FractalPainter()) {
    p->SetGamma(g);
    shownValid = false;
    dirty = true;
  }
}

void TScanForm::SetHue(int h) {
  if (CMandelbrotPainter* p = FractalPainter()) {
    p->SetHue(h);
    shownValid = false;
    dirty = true;
  }
}

void TScanForm::Image1MouseDown(QObject*, TMouseButton button, Qt::KeyboardModifiers, int x,
                                int y) {
  if (button == mbRight) return;
  pressedButtons |= button == mbLeft ? Qt::LeftButton : Qt::MiddleButton;
  dragging = true;
  downX = x;
  downY = y;
  lastX = x;
  lastY = y;
  const double r = 1.0 / scale;
  anchorX = static_cast<double>(std::int64_t{x} + offsetX) * r;
  anchorY = static_cast<double>(std::int64_t{y} + offsetY) * r;
}

void TScanForm::Image1MouseMove(QObject*, Qt::KeyboardModifiers, int x, int y) {
  if (dragging && (x != lastX || y != lastY)) {
    offsetX = TruncToInt(std::int64_t{offsetX} - (std::int64_t{x} - lastX));
    offsetY = TruncToInt(std::int64_t{offsetY} - (std::int64_t{y} - lastY));
    UpdateView(true);
    lastX = x;
    lastY = y;
  }
  const double r = 1.0 / scale;
  Panel2->setText(QString::fromStdString(
      FormatC("X=%.4g", static_cast<double>(std::int64_t{x} + offsetX) * r)));
  Panel3->setText(QString::fromStdString(
      FormatC("Y=%.4g", static_cast<double>(std::int64_t{y} + offsetY) * r)));
}

void TScanForm::Image1MouseUp(QObject*, TMouseButton button, Qt::KeyboardModifiers, int, int) {
  if (button == mbRight) return;
  pressedButtons &= ~(button == mbLeft ? Qt::LeftButton : Qt::MiddleButton);
  dragging = false;
}

void TScanForm::ReleaseButtons(Qt::MouseButtons lost) {
  releaseLost = true;
  for (const Qt::MouseButton button : {Qt::LeftButton, Qt::MiddleButton}) {
    if (!(lost & button)) continue;
    // Through Image1, so that it too stops counting the button as held and opens its menu again.
    const QPointF at(lastX, lastY);
    QMouseEvent release(QEvent::MouseButtonRelease, at, Image1->mapToGlobal(at), button,
                        QGuiApplication::mouseButtons() & ~lost,
                        QGuiApplication::keyboardModifiers());
    QCoreApplication::sendEvent(Image1, &release);
  }
  pressedButtons &= ~lost;
  releaseLost = false;
}

bool TScanForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Image1 &&
      (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress)) {
    // A pressed button the event no longer shows held was released where this window could not
    // see it: the drag ends before the event is handled, so a bare move pans nothing.
    const Qt::MouseButtons lost = pressedButtons & ~static_cast<QMouseEvent*>(event)->buttons();
    if (lost) ReleaseButtons(lost);
  }
  return QWidget::eventFilter(watched, event);
}

void TScanForm::hideEvent(QHideEvent* event) {
  // Hidden or minimised mid-drag: the release goes to whatever is under the pointer then.
  if (pressedButtons) ReleaseButtons(pressedButtons);
  QWidget::hideEvent(event);
}

void TScanForm::changeEvent(QEvent* event) {
  const bool away = (event->type() == QEvent::ActivationChange && !isActiveWindow()) ||
                    (event->type() == QEvent::WindowStateChange && isMinimized());
  if (away && pressedButtons) ReleaseButtons(pressedButtons);
  QWidget::changeEvent(event);
}

void TScanForm::FormMouseWheelUp(QObject*, Qt::KeyboardModifiers, QPoint, bool& handled) {
  if (scale >= maxScale) return;
  SetZoomLevel(zoomLevel + 1);
  UpdateView(true);
  handled = true;
}

void TScanForm::FormMouseWheelDown(QObject*, Qt::KeyboardModifiers, QPoint, bool& handled) {
  if (scale <= minScale) return;
  SetZoomLevel(zoomLevel - 1);
  UpdateView(true);
  handled = true;
}

void TScanForm::Timer1Timer(QObject*) {
  if (dirty) UpdateView(false);
}

void TScanForm::MenuColorTuneClick(QObject*) {
  if (Form1 != nullptr) Form1->Recall();
}

void TScanForm::MenuCopyClick(QObject*) {
  FollowClientSize();
  Image1->Canvas();  // the picture exists from the first canvas use on
  // A change of size whose event has not come yet: the copy is the window's picture, whole.
  Image1->RemakeStalePictureAndNotify();
  QGuiApplication::clipboard()->setImage(Image1->Picture()->Picture());
}

void TScanForm::MenuResetClick(QObject*) {
  anchorX = 0.0;
  anchorY = 0.0;
  offsetX = kStartOffsetX;
  offsetY = kStartOffsetY;
  SetZoomLevel(kStartZoomLevel);
  dirty = true;
}

void TScanForm::wheelEvent(QWheelEvent* event) {
  // In 64 bits: one event may carry any int of delta, which the remainder could push past the
  // int range.
  // With Alt held Qt turns a vertical wheel turn into a horizontal delta; every notch zooms,
  // whatever the modifiers, so a delta that is only horizontal counts as well.
  const QPoint delta = event->angleDelta();
  const std::int64_t total =
      std::int64_t{wheelRemainder} + (delta.y() != 0 ? delta.y() : delta.x());
  wheelRemainder = static_cast<int>(total % 120);
  const QPoint pos = event->position().toPoint();
  for (std::int64_t notches = total / 120; notches != 0; notches -= notches > 0 ? 1 : -1) {
    bool handled = false;
    if (notches > 0) {
      FormMouseWheelUp(this, event->modifiers(), pos, handled);
    } else {
      FormMouseWheelDown(this, event->modifiers(), pos, handled);
    }
    if (!handled) break;  // refused at a limit, as every further notch this way would be
  }
  event->accept();
}

void TScanForm::FollowClientSize() {
  if (Image1->geometry() != rect()) Image1->setGeometry(rect());
}

void TScanForm::showEvent(QShowEvent* event) {
  FollowClientSize();
  QWidget::showEvent(event);
}

void TScanForm::resizeEvent(QResizeEvent* /*event*/) { FollowClientSize(); }
