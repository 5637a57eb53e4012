#include "ui/TImage.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <cmath>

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
  // Written once, window-coloured: every page of a large picture is touched once, not twice.
  made->SetSizeUnwritten(DeviceExtent(width(), ratio), DeviceExtent(height(), ratio));
  made->SetPixelFormat(pf32bit);
  made->Picture().fill(palette().color(QPalette::Window));
  return made;
}

bool TImage::Fits(const TBitmap& made, double ratio) const {
  return ratio == devicePixelRatioF() && made.Width() == DeviceExtent(width(), ratio) &&
         made.Height() == DeviceExtent(height(), ratio);
}

void TImage::MakePicture() {
  const double ratio = devicePixelRatioF();
  if (next && Fits(*next, ratio)) {
    picture = std::move(next);
  } else {
    next.reset();
    picture = NewPicture();
  }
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
  // followed once, after the pass, at the size the control has then, in two events of their own
  // (a large picture costs milliseconds to make, and as many to draw on): the new picture is
  // made, then drawn on and shown. Until then the old one stays, and whoever uses the picture
  // meanwhile finds it remade first (RemakeStalePicture). Outside an event loop no pass ends,
  // and a resize is followed at once.
  if (QThread::currentThread()->loopLevel() == 0) {
    RemakeStalePictureAndNotify();
  } else if (!remakeLater->isActive()) {
    remakeLater->start();
  }
}

void TImage::MakeNextPicture() {
  if (!picture || Fits(*picture, pictureRatio)) return;
  next = NewPicture();
  showLater->start();
}

void TImage::ShowNextPicture() {
  if (!next) return;  // taken by a remake in between, or made stale and dropped
  if (!Fits(*next, devicePixelRatioF())) {
    next.reset();
    MakeNextPicture();  // resized again meanwhile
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
