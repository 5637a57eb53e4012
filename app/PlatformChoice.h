#pragma once

#include <QByteArray>

// The platform a GNOME, KDE Plasma, sway or other wlroots session (Hyprland, river, labwc) on
// Wayland gets by default: native Wayland, where the compositor gives the windows its scale, so
// that the pictures are made at device resolution instead of at ratio 1 and enlarged (KWin and
// sway scale X11 clients that way at every scale, GNOME at fractional ones). XWayland stays the
// fallback when Wayland cannot be opened.
// Empty for every other session, which then keeps DefaultPlatform's choice.
//   sessionType:    XDG_SESSION_TYPE
//   currentDesktop: XDG_CURRENT_DESKTOP, a colon-separated list ("ubuntu:GNOME"), each entry
//                   matched whole, in any case
QByteArray SessionPlatform(const QByteArray& sessionType, const QByteArray& currentDesktop,
                           const QByteArray& waylandDisplay, const QByteArray& display);
