#!/usr/bin/python3 -B
# End-to-end test in a GNOME Wayland session: the real GNOME Shell (headless, with XWayland and
# the session's settings daemon) at scale SCALE (2 unless given), the program started as the
# session starts it (both DISPLAY and WAYLAND_DISPLAY, XDG_SESSION_TYPE=wayland,
# XDG_CURRENT_DESKTOP=GNOME, no QT_QPA_PLATFORM). Screenshots through org.gnome.Shell.Screenshot,
# keys through org.gnome.Mutter.RemoteDesktop, the pointer through a virtual device made in the
# shell, windows, focus and stacking read from the shell itself (org.gnome.Shell.Eval).
#   gnome_test.py path/to/mandelscan path/to/expected_picture [SCALE]
import json
import os
import re
import shutil
import sys
import time

from session_harness import HERE, GiveUp, Session, Window, WindowList, first_glob, fmt, run

BUTTONS = {'left': 1, 'middle': 2, 'right': 3}  # Clutter's button numbers
KEYS = {'ctrl': 29, 'alt': 56, 'shift': 42, 'c': 46, 'down': 108, 'up': 103, 'return': 28,
        'escape': 1}
# The pointer is a virtual device made inside the shell: a remote desktop session's pointer
# motion reaches no client in the headless Mutter 43. Time 0 stands for the current time.
POINTER = ('(global._testPointer ??= imports.gi.Clutter.get_default_backend().get_default_seat()'
           '.create_virtual_device(imports.gi.Clutter.InputDeviceType.POINTER_DEVICE))')

SETTINGS = '''[org/gnome/shell]
enabled-extensions=['test-access@mandelscan']
disable-user-extensions=false
welcome-dialog-last-shown-version='999'

[org/gnome/desktop/notifications]
show-banners=false

[org/gnome/desktop/interface]
enable-animations=false
'''


class GnomeShell(Session):
  def __init__(self, binary, expected_picture, scale):
    super().__init__()
    self.binary, self.expected_picture = binary, expected_picture
    self.scale = float(scale)
    self.socket = 'mandelscan-gnome-%d' % os.getpid()
    self.bus = self.shell = self.input = None
    self.input_started = 0.0
    self.stage = 1.0  # the shell's stage pixels a logical pixel

  # --- D-Bus ------------------------------------------------------------------------------------

  def connect(self):
    import dbus  # pylint: disable=import-outside-toplevel
    import dbus.service  # pylint: disable=import-outside-toplevel
    self.dbus = dbus
    self.bus = dbus.SessionBus()
    self.bus_name = dbus.service.BusName('org.gnome.Screenshot', self.bus)  # a caller the
    # shell lets take shots
    # the shell takes its name once it has started
    self.wait_for(600, lambda: self.bus.name_has_owner('org.gnome.Shell'))
    self.shell = self.bus.get_object('org.gnome.Shell', '/org/gnome/Shell')

  def eval_js(self, js):
    """org.gnome.Shell.Eval's answer (needs the shell's unsafe mode), decoded from JSON; raises
    RuntimeError on an error."""
    ok, answer = self.shell.Eval(js, dbus_interface='org.gnome.Shell')
    if not ok:
      raise RuntimeError(str(answer))
    try:
      return json.loads(str(answer))
    except ValueError:
      return str(answer)

  def step(self, action, *args):
    """One step of input or of the shell; False (with the reason in self.answer) on an
    error."""
    try:
      self.answer = str(action(*args))
      return True
    except Exception as e:  # pylint: disable=broad-except  # D-Bus or the shell refused
      self.answer = str(e).replace('\n', ' ')
      return False

  def input_session(self):
    if self.input is None:
      remote = self.dbus.Interface(self.bus.get_object('org.gnome.Mutter.RemoteDesktop',
                                                       '/org/gnome/Mutter/RemoteDesktop'),
                                   'org.gnome.Mutter.RemoteDesktop')
      self.input = self.dbus.Interface(self.bus.get_object('org.gnome.Mutter.RemoteDesktop',
                                                           remote.CreateSession()),
                                       'org.gnome.Mutter.RemoteDesktop.Session')
      self.input.Start()
      self.input_started = time.monotonic()
    return self.input

  def key(self, names):
    # Events sent in the first half second of a session are dropped.
    self.input_session()
    wait = 0.6 - (time.monotonic() - self.input_started)
    if wait > 0:
      time.sleep(wait)
    codes = [KEYS[k] for k in names.split('+')]
    for c in codes:
      self.input.NotifyKeyboardKeycode(self.dbus.UInt32(c), True)
    for c in reversed(codes):
      self.input.NotifyKeyboardKeycode(self.dbus.UInt32(c), False)

  def pointer_at(self):
    return tuple(float(v) for v in
                 str(self.eval_js('global.get_pointer().slice(0, 2).join(" ")')).split())

  def move(self, x, y):
    target = (round(float(x) * self.stage), round(float(y) * self.stage))
    self.eval_js('%s.notify_absolute_motion(0, %d, %d), 1' % (POINTER, target[0], target[1]))
    for _ in range(50):
      if self.pointer_at() == target:
        return
      time.sleep(0.02)
    raise RuntimeError('the pointer stays at %s, not %s' % (self.pointer_at(), target))

  def button(self, name, down):
    self.eval_js('%s.notify_button(0, %d, %d), 1' % (POINTER, BUTTONS[name], 1 if down else 0))

  def click(self, name):
    self.button(name, True)
    self.button(name, False)

  def apply_scale(self):
    """The monitor's scale (org.gnome.Mutter.DisplayConfig): the mode's own scale nearest the
    one asked for (fractional ones are not round numbers)."""
    dbus = self.dbus
    config = dbus.Interface(self.bus.get_object('org.gnome.Mutter.DisplayConfig',
                                                '/org/gnome/Mutter/DisplayConfig'),
                            'org.gnome.Mutter.DisplayConfig')
    serial, monitors, _, _ = config.GetCurrentState()
    (connector, _, _, _), modes, _ = monitors[0]
    mode = [m for m in modes if m[6].get('is-current')][0]
    scale = min(mode[5], key=lambda s: abs(s - self.scale))
    # At a fractional scale the stage holds logical pixels, at an integer one device pixels.
    self.stage = 1.0 if self.scale != int(self.scale) else self.scale
    config.ApplyMonitorsConfig(serial, 1, [(0, 0, dbus.Double(scale), dbus.UInt32(0), True,
                                            [(connector, mode[0], {})])], {})
    return scale

  # --- what the session checks need -------------------------------------------------------------

  def windows(self):
    """The program's windows, bottom of the stack first (the shell's stage holds device pixels
    at an integer scale)."""
    js = ('global.display.sort_windows_by_stacking(global.get_window_actors().map(a => '
          'a.meta_window)).filter(w => w.get_pid() == %d).map(w => { const c = '
          'w.frame_rect_to_client_rect(w.get_frame_rect()); return [w.get_title(), [c.x, c.y, '
          'c.width, c.height].map(v => v / %s), w.get_client_type() == 0 ? "wayland" : "x11", '
          'w.has_focus(), w.minimized]; })' % (self.app.pid, fmt(self.stage)))
    try:
      listed = self.eval_js(js)
    except Exception:  # pylint: disable=broad-except  # the shell busy: nothing listed this time
      return WindowList()
    if not isinstance(listed, list):
      return WindowList()
    return WindowList(Window(t or '', *r, p, bool(f), 'minimized' if mini else '-')
                      for t, r, p, f, mini in listed)

  def screenshot(self, path):
    def shoot():
      ok, _ = self.dbus.Interface(
          self.bus.get_object('org.gnome.Shell', '/org/gnome/Shell/Screenshot'),
          'org.gnome.Shell.Screenshot').Screenshot(False, False, path)
      if not ok:
        raise RuntimeError('no screenshot')
    return self.step(shoot)

  def send(self, *steps):
    """STEPS: move X Y (logical), click|press|release BUTTON, key NAME[+NAME], wait MS."""
    steps = [str(s) for s in steps]
    while steps:
      action = steps.pop(0)
      if action == 'move':
        x, y = steps.pop(0), steps.pop(0)
        if not self.step(self.move, x, y):
          return False
      elif action == 'wait':
        time.sleep(int(steps.pop(0)) / 1000)
      elif action == 'key':
        if not self.step(self.key, steps.pop(0)):
          return False
      elif action == 'click':
        if not self.step(self.click, steps.pop(0)):
          return False
      elif action in ('press', 'release'):
        if not self.step(self.button, steps.pop(0), action == 'press'):
          return False
      else:
        raise ValueError('unknown input step ' + action)
    return True

  def app_windows(self, title):
    """The shell's expression for the program's windows whose title starts so."""
    return ('global.get_window_actors().map(a => a.meta_window).filter(w => w.get_pid() == %d '
            '&& w.get_title().startsWith(%s))' % (self.app.pid, json.dumps(title)))

  def close_window(self, title):
    self.step(self.eval_js, self.app_windows(title) +
              '.forEach(w => w.delete(global.get_current_time()))')

  def minimize_window(self, title):
    self.step(self.eval_js, self.app_windows(title) + '.forEach(w => w.minimize())')

  def move_window(self, title, x, y):
    self.step(self.eval_js, self.app_windows(title) + '.forEach(w => w.move_frame(true, %s, %s))'
              % (fmt(x * self.stage), fmt(y * self.stage)))

  def before_stop(self):
    if self.bus is not None:  # the name given back while the bus is still there
      self.bus_name = None
      self.bus.close()
      self.bus = None

  # --- the session ------------------------------------------------------------------------------

  def start_shell(self):
    self.session_folders()
    data, config = os.environ['XDG_DATA_HOME'], os.environ['XDG_CONFIG_HOME']
    # A shell extension that lets org.gnome.Shell.Eval answer, no notification banners over the
    # windows, and no animations (the start-up one can outlast the test on a loaded machine).
    os.makedirs(os.path.join(data, 'gnome-shell/extensions'))
    os.makedirs(os.path.join(config, 'glib-2.0/settings'))
    extension = os.path.join(data, 'gnome-shell/extensions/test-access@mandelscan')
    shutil.copytree(os.path.join(HERE, 'gnome-extension/test-access@mandelscan'), extension)
    # GNOME Shell 45 and later load an extension as an ES module, earlier ones as a script;
    # each loads only an extension that names its version.
    shell_major = int(re.search(r'\d+', run('gnome-shell', '--version').stdout)[0])
    if shell_major < 45:
      os.replace(os.path.join(extension, 'extension-43.js'), os.path.join(extension, 'extension.js'))
    else:
      os.remove(os.path.join(extension, 'extension-43.js'))
    metadata = os.path.join(extension, 'metadata.json')
    with open(metadata) as f:
      text = f.read()
    with open(metadata, 'w') as f:
      f.write(re.sub(r'"shell-version": \[[^]]*\]', '"shell-version": ["%d"]' % shell_major, text))
    settings = SETTINGS
    # Fractional scales, as a user turns them on (windows are then placed in logical pixels).
    # At 1.5 a 3000 x 1800 monitor is 2000 x 1200 logical pixels: the scale is exactly 1.5.
    fractional = self.scale != int(self.scale)
    monitor = '3000x1800' if fractional else '3200x1800'
    if fractional:
      settings += "\n[org/gnome/mutter]\nexperimental-features=['scale-monitor-framebuffer']\n"
    with open(os.path.join(config, 'glib-2.0/settings/keyfile'), 'w') as f:
      f.write(settings)
    os.environ['GSETTINGS_BACKEND'] = 'keyfile'
    self.start_bus('DBUS_SESSION_BUS_ADDRESS')
    self.start_bus('DBUS_SYSTEM_BUS_ADDRESS')  # the shell looks for logind there and dies without
    shell_log = self.path('shell.log')
    self.start(['gnome-shell', '--headless', '--wayland', '--wayland-display', self.socket,
                '--virtual-monitor', monitor], 'shell.log',
               env=dict(os.environ, XDG_SESSION_TYPE='wayland'))

    def logged():
      with open(shell_log, errors='replace') as f:
        return f.read()
    if not self.wait_for(600, lambda: 'Using public X11 display' in logged()):
      raise GiveUp('GNOME Shell did not start', shell_log)
    if not self.wait_for(100, lambda: os.path.exists(
        os.path.join(os.environ['XDG_RUNTIME_DIR'], self.socket))):
      raise GiveUp('no Wayland socket', shell_log)
    os.environ['DISPLAY'] = re.search(r'Using public X11 display (:\d+)', logged())[1]
    os.environ['XAUTHORITY'] = first_glob(os.path.join(os.environ['XDG_RUNTIME_DIR'],
                                                       '.mutter-Xwaylandauth.*'))
    self.connect()

    def shell_answers():
      return self.step(self.eval_js, '1 + 1') and self.answer == '2'
    if not self.wait_for(300, shell_answers):
      raise GiveUp('org.gnome.Shell.Eval does not answer (%s)' % self.answer)
    if not self.step(self.apply_scale):
      raise GiveUp('no scale %s: %s' % (fmt(self.scale), self.answer))
    self.info('GNOME: monitor %s at scale %s' % (monitor, self.answer))
    # The shell starts in its overview, as after a log-in: the desktop shows once it is closed.
    # On a loaded machine the headless shell can stay in its start-up for good (its start-up
    # animation waits for a frame that does not come): after 15 s the test ends the start-up
    # itself.
    main = 'global._testMain'
    polls = 0

    def overview_closed():
      nonlocal polls
      polls += 1
      if polls == 150:
        self.step(self.eval_js, '%s.layoutManager._startingUp && '
                  '%s.layoutManager._startupAnimationComplete(), 1' % (main, main))
      return self.step(self.eval_js, '%s.layoutManager._startingUp ? 0 : (%s.overview.hide(), '
                       '%s.overview.visible || %s.overview.animationInProgress ? 0 : 1)'
                       % (main, main, main, main)) and self.answer == '1'
    if not self.wait_for(900, overview_closed):
      states = [str(self.step(self.eval_js, e) and self.answer) for e in
                ('%s.layoutManager._startingUp' % main, '%s.overview.visible' % main)]
      raise GiveUp('the overview stays open: %s %s %s' % (states[0], states[1], self.answer))

    # The settings daemon's XSETTINGS and Xft.dpi for X11 clients, as in a real session.
    self.start(['/usr/libexec/gsd-xsettings'], 'gsd.log')
    dpi = 'Xft.dpi:\\t%d' % (96 * int(self.scale))

    def dpi_published():
      return dpi in run('xprop', '-root', 'RESOURCE_MANAGER').stdout
    if not self.wait_for(300, dpi_published):
      raise GiveUp('gsd-xsettings published no Xft.dpi', self.path('gsd.log'))

  def test(self):
    self.start_shell()
    self.run_session_checks('GNOME', self.scale)


if __name__ == '__main__':
  if len(sys.argv) < 3:
    sys.exit('usage: gnome_test.py path/to/mandelscan path/to/expected_picture [SCALE]')
  fixture = GnomeShell(sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else '2')
  fixture.main(fixture.test)
