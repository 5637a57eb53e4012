#pragma once

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <initializer_list>

class QWidget;

// Where a frame [screen px, logical] goes so that it lies wholly inside the available area:
// unchanged where it already fits, otherwise moved (never resized) just far enough. A frame
// larger than the area keeps its left and top edges (title bar and menu corner) on-screen.
QPoint FitFrameInto(const QRect& frame, const QRect& available);

// True when the windows are native Wayland windows: the compositor places them, and the program
// can neither place nor raise them.
bool OnWayland();

// True when a colon-separated desktop list (XDG_CURRENT_DESKTOP) has one of the names as a whole
// entry, in any case ("sway", "ubuntu:GNOME").
bool DesktopIsOneOf(const QByteArray& currentDesktop, std::initializer_list<const char*> names);

// True when the windows are native Wayland windows of a tiling compositor's session (sway,
// Hyprland, river): the compositor sizes every window that has no fixed size to its tile.
bool InTilingSession();

// Keeps a top-level window at its designed position where its frame fits the available area
// of the screen it starts on, and moves it just inside otherwise. Checked when the window is
// first shown and again whenever its frame extents change (a window manager frames a window
// only after it is mapped); once a real frame has been measured the window is left to the
// user, who may put it anywhere.
void KeepOnScreen(QWidget* window);
