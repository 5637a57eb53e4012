#pragma once

#include <QPoint>
#include <QSize>

class QWidget;

// Gives a top-level window the largest client area [logical px] it may have. Where the toolkit
// draws the window's frame itself (Wayland without server-side decorations, as under GNOME
// Shell), the frame lies inside the window's geometry, which the compositor holds to the
// maximum size: the limit then grows by the frame once its extents are known, and the window
// is brought back to its full client size, so that the frame goes around the client area
// instead of cutting into it; also when the compositor's first size, made for the limit
// without the frame, comes after the frame (as Qt 6.8 applies it). In a tiling compositor's
// Wayland session there is no limit: the window takes the size of its tile. A window of fixed
// size (minimum the client size) is brought back to it from any other size.
void LimitClientSize(QWidget* window, const QSize& client);

// Gives a top-level window its designed client size [logical px] and its limit, and puts it at
// its designed place, moved only where the screen is too small for it (KeepOnScreen).
void SetDesignedSizeAndPlace(QWidget* window, const QSize& client, const QPoint& place);
