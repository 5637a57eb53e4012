/* Sends pointer and keyboard input through KWin's fake-input Wayland protocol, which reaches
 * native and X11 clients alike (KWin must run with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1).
 *   kwin_input STEP...
 * Steps, done in order:
 *   move X Y        pointer to logical position X, Y
 *   click left|middle|right
 *   key NAME[+NAME...]   press the keys in order, release them in reverse: ctrl, alt, shift,
 *                        c, down, up, return, escape
 *   wait MS         pause (for a menu to open)
 * Exits with status 1 when the compositor offers no fake-input interface. */
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"

static struct org_kde_kwin_fake_input* input = NULL;

static void on_global(void* data, struct wl_registry* registry, uint32_t name,
                      const char* interface, uint32_t version) {
  (void)data;
  if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
    input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
  }
}

static void on_global_remove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

static int key_code(const char* name) {
  static const struct {
    const char* name;
    int code;
  } keys[] = {{"ctrl", KEY_LEFTCTRL}, {"alt", KEY_LEFTALT}, {"shift", KEY_LEFTSHIFT},
              {"c", KEY_C},           {"down", KEY_DOWN},   {"up", KEY_UP},
              {"return", KEY_ENTER},  {"escape", KEY_ESC}};
  for (size_t i = 0; i < sizeof keys / sizeof keys[0]; ++i) {
    if (strcmp(keys[i].name, name) == 0) return keys[i].code;
  }
  return -1;
}

static void pause_ms(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

int main(int argc, char** argv) {
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) {
    fputs("kwin_input: no Wayland display\n", stderr);
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, NULL);
  wl_display_roundtrip(display);
  if (!input) {
    fputs("kwin_input: the compositor offers no fake input\n", stderr);
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(input, "mandelscan tests", "end-to-end input");
  for (int i = 1; i < argc; ++i) {
    const char* step = argv[i];
    if (strcmp(step, "move") == 0 && i + 2 < argc) {
      org_kde_kwin_fake_input_pointer_motion_absolute(
          input, wl_fixed_from_double(atof(argv[i + 1])), wl_fixed_from_double(atof(argv[i + 2])));
      i += 2;
    } else if (strcmp(step, "click") == 0 && i + 1 < argc) {
      const char* b = argv[++i];
      const uint32_t button = strcmp(b, "right") == 0    ? BTN_RIGHT
                              : strcmp(b, "middle") == 0 ? BTN_MIDDLE
                                                         : BTN_LEFT;
      org_kde_kwin_fake_input_button(input, button, 1);
      wl_display_roundtrip(display);
      org_kde_kwin_fake_input_button(input, button, 0);
    } else if (strcmp(step, "key") == 0 && i + 1 < argc) {
      char names[128];
      snprintf(names, sizeof names, "%s", argv[++i]);
      int codes[8];
      int n = 0;
      for (char* name = strtok(names, "+"); name && n < 8; name = strtok(NULL, "+")) {
        const int code = key_code(name);
        if (code < 0) {
          fprintf(stderr, "kwin_input: unknown key %s\n", name);
          return 2;
        }
        codes[n++] = code;
      }
      for (int k = 0; k < n; ++k) org_kde_kwin_fake_input_keyboard_key(input, codes[k], 1);
      wl_display_roundtrip(display);
      for (int k = n - 1; k >= 0; --k) org_kde_kwin_fake_input_keyboard_key(input, codes[k], 0);
    } else if (strcmp(step, "wait") == 0 && i + 1 < argc) {
      wl_display_roundtrip(display);
      pause_ms(atol(argv[++i]));
    } else {
      fprintf(stderr, "kwin_input: cannot read step %s\n", step);
      return 2;
    }
    wl_display_roundtrip(display);
  }
  wl_display_disconnect(display);
  return 0;
}
