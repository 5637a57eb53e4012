#include "app/PlatformChoice.h"

#include <QList>

#include "ui/Placement.h"

QByteArray SessionPlatform(const QByteArray& sessionType, const QByteArray& currentDesktop,
                           const QByteArray& waylandDisplay, const QByteArray& display) {
  if (sessionType != "wayland" || waylandDisplay.isEmpty()) return {};
  // GNOME, KDE Plasma, and sway with the other wlroots compositors, whose XWayland gives X11
  // clients ratio 1 and enlarges them.
  if (!DesktopIsOneOf(currentDesktop,
                      {"GNOME", "KDE", "sway", "Hyprland", "wlroots", "river", "labwc"})) {
    return {};
  }
  return display.isEmpty() ? QByteArray("wayland") : QByteArray("wayland;xcb");
}
