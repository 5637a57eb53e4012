#pragma once

#include <QPoint>
#include <QSize>

class QWidget;

// Gives a top-level window the largest client area [logical px] it may have. Where the toolkit
// draws the frame inside the window (Wayland), the limit grows by the frame once it is known;
// in a tiling session there is none. See docs/desktops.md.
void LimitClientSize(QWidget* window, const QSize& client);

// Gives a top-level window its designed client size [logical px] and its limit, and puts it at
// its designed place, moved only where the screen is too small for it (KeepOnScreen).
void SetDesignedSizeAndPlace(QWidget* window, const QSize& client, const QPoint& place);
