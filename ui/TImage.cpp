#include "ui/TImage.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <utility>

#include "painters/NumberConversion.h"

namespace {

bool ToButton(Qt::MouseButton qt, TMouseButton& button) {
  switch (qt) {
    case Qt::LeftButton:
      button = mbLeft;
      return true;
    case Qt::RightButton:
      button = mbRight;
      return true;
    case Qt::MiddleButton:
      button = mbMiddle;
      return true;
    default:
      return false;
  }
}

// Client pixel under the pointer; positions are whole pixels except on scaled displays. Saturated
// at the ends of the int range, which an event's position (a double) can pass.
int Pixel(double v) { return TruncToInt(std::floor(v)); }

}  // namespace

int DeviceExtent(int logical, double ratio) {
  return TruncToInt(std::ceil(static_cast<double>(logical) * ratio));
}

TImage::TImage(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);  // the read-outs follow the pointer without a button held
  setAttribute(Qt::WA_OpaquePaintEvent);
  remakeLater = new QTimer(this);
  remakeLater->setObjectName(QStringLiteral("remakePicture"));
  remakeLater->setSingleShot(true);
  remakeLater->setInterval(0);
  connect(remakeLater, &QTimer::timeout, this, [this] { MakeNextPicture(); });
  showLater = new QTimer(this);
  showLater->setObjectName(QStringLiteral("showPicture"));
  showLater->setSingleShot(true);
  showLater->setInterval(0);
  connect(showLater, &QTimer::timeout, this, [this] { ShowNextPicture(); });
}

TCanvas* TImage::Canvas() {
  if (!picture) MakePicture();
  return picture->Canvas();
}

std::unique_ptr<TBitmap> TImage::NewPicture() const {
  auto made = std::make_unique<TBitmap>();
  const double ratio = devicePixelRatioF();
  // Each row is written once, window-coloured, by WriteNextRows: the first write of a large
  // picture's pages is most of its cost, and is spread over events of its own.
  made->SetSizeUnwritten(DeviceExtent(width(), ratio), DeviceExtent(height(), ratio));
  made->SetPixelFormat(pf32bit);
  return made;
}

void TImage::WriteNextRows(std::int64_t pixels) {
  const int width = next->Width();
  const int height = next->Height();
  // As QImage::fill with the colour would write it into a picture without alpha.
  const std::uint32_t colour = 0xFF000000u | palette().color(QPalette::Window).rgb();
  int end = height;
  if (pixels >= 0 && width > 0) {
    const std::int64_t rows = std::max<std::int64_t>(1, pixels / width);
    end = static_cast<int>(std::min<std::int64_t>(height, nextRows + rows));
  }
  for (; nextRows < end; ++nextRows) std::fill_n(next->ScanLine(nextRows), width, colour);
}

bool TImage::Fits(const TBitmap& made, double ratio) const {
  return ratio == devicePixelRatioF() && made.Width() == DeviceExtent(width(), ratio) &&
         made.Height() == DeviceExtent(height(), ratio);
}

void TImage::MakePicture() {
  const double ratio = devicePixelRatioF();
  if (!next || !Fits(*next, ratio)) {
    next = NewPicture();
    nextRows = 0;
  }
  WriteNextRows(-1);  // whatever rows the events of a remake under way did not write yet
  picture = std::move(next);
  remakeAsked = false;
  pictureRatio = ratio;
}

bool TImage::RemakeStalePicture() {
  if (!picture || Fits(*picture, pictureRatio)) return false;
  MakePicture();
  return true;
}

void TImage::RemakeStalePictureAndNotify() {
  if (RemakeStalePicture() && OnPictureRemade) OnPictureRemade();
}

bool TImage::RemakeUnderWay() const {
  return picture && !Fits(*picture, pictureRatio) &&
         (remakeLater->isActive() || showLater->isActive());
}

void TImage::WatchScreen() {
  QWindow* handle = window()->windowHandle();
  if (handle == watchedWindow) return;
  // The window's native window was made anew (or first made): its predecessor's connection went
  // with it.
  watchedWindow = handle;
  if (handle != nullptr) {
    // A window that moved to another screen may have another device pixel ratio.
    connect(handle, &QWindow::screenChanged, this, [this] { RemakeStalePictureAndNotify(); });
  }
}

bool TImage::event(QEvent* event) {
  // Every showing of the window reaches the image, the first and any after its native window was
  // made anew; by then the native window exists.
  if (event->type() == QEvent::Show) WatchScreen();
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
  // Later Qt versions also say when only the ratio changes.
  if (event->type() == QEvent::DevicePixelRatioChange) RemakeStalePictureAndNotify();
#endif
  return QWidget::event(event);
}

void TImage::paintEvent(QPaintEvent* event) {
  hasPainted = true;
  QPainter p(this);
  const bool hasPicture = picture && !picture->Picture().isNull();
  const QRectF shown =
      hasPicture ? QRectF(0, 0, picture->Width() / pictureRatio, picture->Height() / pictureRatio)
                 : QRectF();
  // The picture is opaque: the background is filled only where the picture leaves a gap.
  if (!shown.contains(QRectF(rect()))) p.fillRect(rect(), palette().color(QPalette::Window));
  if (!hasPicture) return;
  const QImage& image = picture->Picture();
  const double whole = std::floor(pictureRatio);
  if (pictureRatio == whole) {
    // A whole ratio maps each logical pixel onto whole device pixels: only the part to repaint
    // is drawn (a panel's repaint above the picture, say), not the whole picture.
    const auto ratio = static_cast<int>(whole);
    const QRect part = event->rect() & QRect(0, 0, image.width() / ratio, image.height() / ratio);
    if (!part.isEmpty()) {
      p.drawImage(
          QRectF(part), image,
          QRectF(part.x() * ratio, part.y() * ratio, part.width() * ratio, part.height() * ratio));
    }
  } else {
    // What drawing an image that carries the ratio (QImage::setDevicePixelRatio) does, without
    // giving the ratio to the picture itself: the painters' canvas would then draw in logical
    // pixels. The source is mapped onto its logical size, which Qt blits one picture pixel per
    // device pixel.
    p.drawImage(QRectF(0, 0, image.width() / pictureRatio, image.height() / pictureRatio), image,
                QRectF(0, 0, image.width(), image.height()));
  }
  // A ratio change that came without an event shows here first; remake the picture after this
  // paint, not inside it.
  if (devicePixelRatioF() != pictureRatio) {
    QTimer::singleShot(0, this, [this] { RemakeStalePictureAndNotify(); });
  }
}

void TImage::resizeEvent(QResizeEvent* /*event*/) {
  // A window resized by the user, a tiling compositor or a window manager that ignores the
  // designed size: the picture is made anew at the new size and drawn before the next paint.
  // An interactive resize delivers many resize events in one pass of the event loop: they are
  // followed once, after the pass, at the size the control has then, in events of their own (a
  // large picture costs milliseconds to write for the first time, and as many to draw on): the
  // new picture is made and coloured a band of rows an event, then drawn on and shown. Until
  // then the old one stays, and whoever uses the picture meanwhile finds it remade first
  // (RemakeStalePicture). Outside an event loop no pass ends, and a resize is followed at once.
  if (QThread::currentThread()->loopLevel() == 0) {
    RemakeStalePictureAndNotify();
  } else {
    if (picture && !Fits(*picture, pictureRatio)) remakeAsked = true;
    if (!remakeLater->isActive()) remakeLater->start();
  }
}

void TImage::MakeNextPicture() {
  if (!picture || Fits(*picture, pictureRatio)) {
    next.reset();  // followed meanwhile, or back at the picture's size
    // Back at the picture's size: whatever was left to the new picture's showing is drawn on
    // this one.
    if (std::exchange(remakeAsked, false) && picture && OnPictureRemade) OnPictureRemade();
    return;
  }
  if (!next || !Fits(*next, devicePixelRatioF())) {  // none yet, or resized again meanwhile
    next = NewPicture();
    nextRows = 0;
  }
  // A band of about 4 MiB an event: a picture of 3840 x 2160 takes eight.
  constexpr std::int64_t kBandPixels = std::int64_t{1} << 20;
  WriteNextRows(kBandPixels);
  if (nextRows < next->Height()) {
    remakeLater->start();
  } else {
    showLater->start();
  }
}

void TImage::ShowNextPicture() {
  if (!next) return;  // taken by a remake in between, or made stale and dropped
  if (!Fits(*next, devicePixelRatioF()) || nextRows < next->Height()) {
    // Resized again meanwhile: MakeNextPicture goes on at the size the control has now.
    if (!remakeLater->isActive()) remakeLater->start();
    return;
  }
  RemakeStalePictureAndNotify();  // takes the picture made, if the old one is still stale
}

void TImage::mousePressEvent(QMouseEvent* event) {
  held |= event->button();
  TMouseButton button;
  if (OnMouseDown && ToButton(event->button(), button)) {
    OnMouseDown(button, event->modifiers(), Pixel(event->position().x()),
                Pixel(event->position().y()));
  }
}

void TImage::mouseMoveEvent(QMouseEvent* event) {
  if (OnMouseMove) {
    OnMouseMove(event->modifiers(), Pixel(event->position().x()), Pixel(event->position().y()));
  }
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
  held &= ~event->button();
  TMouseButton button;
  if (OnMouseUp && ToButton(event->button(), button)) {
    OnMouseUp(button, event->modifiers(), Pixel(event->position().x()),
              Pixel(event->position().y()));
  }
}

void TImage::contextMenuEvent(QContextMenuEvent* event) {
  // Not in the middle of a drag: the open menu would take the drag's release, leaving the view
  // panning with every later pointer move.
  if (held & (Qt::LeftButton | Qt::MiddleButton)) return;
  if (PopupMenu != nullptr) PopupMenu->popup(event->globalPos());
}
