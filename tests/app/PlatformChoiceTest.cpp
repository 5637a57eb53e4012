/*
 * Checks which list of Qt platforms is chosen for a session, from four session values passed as
 * plain arguments, so the result does not depend on where the tests run. In the table, Wayland is
 * chosen only when the session type is wayland, a Wayland display is named and one of the desktop
 * names is a known one. xcb follows as the fallback where an X display is named too. The other
 * rows expect an empty choice.
 */
#include "app/PlatformChoice.h"

#include <gtest/gtest.h>

#include <string>

TEST(PlatformChoice, NativeWaylandOnlyInScalingWaylandSessions) {
  struct Case {
    const char* sessionType;
    const char* desktop;
    const char* wayland;
    const char* display;
    const char* platform;
  };
  // Desktop names are split at colons and compared without regard to case: "GNOME-Classic:GNOME"
  // matches by its second name, while "GNOME-Flashback" does not match by containing GNOME.
  const Case cases[] = {
      {"wayland", "GNOME", "wayland-0", ":0", "wayland;xcb"},  // XWayland as the fallback
      {"wayland", "KDE", "wayland-0", ":1", "wayland;xcb"},
      {"wayland", "KDE", "wayland-0", "", "wayland"},
      {"wayland", "ubuntu:GNOME", "wayland-0", ":0", "wayland;xcb"},  // a list of names
      {"wayland", "GNOME-Classic:GNOME", "wayland-0", ":0", "wayland;xcb"},
      {"wayland", "gnome", "wayland-0", ":0", "wayland;xcb"},
      {"wayland", "sway", "wayland-1", ":0", "wayland;xcb"},  // wlroots compositors
      {"wayland", "Hyprland", "wayland-1", "", "wayland"},
      {"wayland", "river:wlroots", "wayland-1", ":2", "wayland;xcb"},
      {"wayland", "LABWC", "wayland-0", ":0", "wayland;xcb"},
      {"wayland", "GNOME-Flashback", "wayland-0", ":0", ""},  // a name is matched whole
      {"wayland", "swayfx-session", "wayland-1", ":0", ""},
      {"wayland", "XFCE", "wayland-0", ":0", ""},
      {"wayland", "", "wayland-0", ":0", ""},
      {"wayland", "GNOME", "", ":0", ""},       // no compositor to talk to
      {"x11", "GNOME", "wayland-0", ":0", ""},  // an X11 session keeps X11
      {"x11", "KDE", "", ":0", ""},
      {"x11", "sway", "", ":0", ""},
      {"wayland", "sway", "", ":0", ""},
      {"", "KDE", "wayland-0", ":0", ""},
      {"tty", "", "", "", ""},
  };
  for (const Case& c : cases) {
    // All four inputs go into the trace, since many rows differ in just one of them.
    SCOPED_TRACE(std::string(c.sessionType) + " / " + c.desktop + " / " + c.wayland + " / " +
                 c.display);
    EXPECT_EQ(SessionPlatform(c.sessionType, c.desktop, c.wayland, c.display).toStdString(),
              c.platform);
  }
}
