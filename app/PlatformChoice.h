#pragma once

#include <QByteArray>

// The platform a GNOME or KDE Plasma session on Wayland gets by default: native Wayland, where
// the compositor gives the windows its scale, so that the pictures are made at device
// resolution instead of at ratio 1 and enlarged (KWin scales X11 clients that way at every
// scale, GNOME at fractional ones). XWayland stays the fallback when Wayland cannot be opened.
// Empty for every other session, which then keeps DefaultPlatform's choice.
//   sessionType:    XDG_SESSION_TYPE
//   currentDesktop: XDG_CURRENT_DESKTOP, a colon-separated list ("ubuntu:GNOME")
QByteArray SessionPlatform(const QByteArray& sessionType, const QByteArray& currentDesktop,
                           const QByteArray& waylandDisplay, const QByteArray& display);
