#include "PlatformChoice.h"

#include <QList>

QByteArray SessionPlatform(const QByteArray& sessionType, const QByteArray& currentDesktop,
                           const QByteArray& waylandDisplay, const QByteArray& display) {
  if (sessionType != "wayland" || waylandDisplay.isEmpty()) return {};
  bool scalingDesktop = false;
  for (const QByteArray& name : currentDesktop.split(':')) {
    const QByteArray desktop = name.trimmed().toUpper();
    if (desktop == "GNOME" || desktop == "KDE") scalingDesktop = true;
  }
  if (!scalingDesktop) return {};
  return display.isEmpty() ? QByteArray("wayland") : QByteArray("wayland;xcb");
}
