#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

// Where a frame [screen px, logical] goes so that it lies wholly inside the available area:
// unchanged where it already fits, otherwise moved (never resized) just far enough. A frame
// larger than the area keeps its left and top edges (title bar and menu corner) on-screen.
QPoint FitFrameInto(const QRect& frame, const QRect& available);

// True when the windows are native Wayland windows: the compositor places them, and the program
// can neither place nor raise them.
bool OnWayland();

// Keeps a top-level window at its designed position where its frame fits the available area
// of the screen it starts on, and moves it just inside otherwise. Checked when the window is
// first shown and again whenever its frame extents change (a window manager frames a window
// only after it is mapped); once a real frame has been measured the window is left to the
// user, who may put it anywhere.
void KeepOnScreen(QWidget* window);
