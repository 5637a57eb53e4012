#include "PlatformChoice.h"

#include <QList>

QByteArray SessionPlatform(const QByteArray& sessionType, const QByteArray& currentDesktop,
                           const QByteArray& waylandDisplay, const QByteArray& display) {
  if (sessionType != "wayland" || waylandDisplay.isEmpty()) return {};
  // GNOME, KDE Plasma, and sway with the other wlroots compositors, whose XWayland gives X11
  // clients ratio 1 and enlarges them.
  static const char* const kScalingDesktops[] = {"GNOME",   "KDE",   "SWAY", "HYPRLAND",
                                                 "WLROOTS", "RIVER", "LABWC"};
  bool scalingDesktop = false;
  for (const QByteArray& name : currentDesktop.split(':')) {
    const QByteArray desktop = name.trimmed().toUpper();
    for (const char* known : kScalingDesktops) scalingDesktop = scalingDesktop || desktop == known;
  }
  if (!scalingDesktop) return {};
  return display.isEmpty() ? QByteArray("wayland") : QByteArray("wayland;xcb");
}
