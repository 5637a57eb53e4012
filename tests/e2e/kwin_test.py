#!/usr/bin/python3 -B
# End-to-end test in a KDE Plasma Wayland session: the real KWin (virtual output, with XWayland)
# at the given scale, the program started as the session starts it (both DISPLAY and
# WAYLAND_DISPLAY, XDG_SESSION_TYPE=wayland, XDG_CURRENT_DESKTOP=KDE, no QT_QPA_PLATFORM).
# Screenshots through org.kde.KWin.ScreenShot2, input through KWin's fake-input protocol,
# windows, focus and stacking read through a KWin script.
#   kwin_test.py path/to/mandelscan path/to/expected_picture path/to/kwin_input SCALE [x11]
# With x11 the program runs on XWayland instead (QT_QPA_PLATFORM=xcb), where KWin 5 hides a
# utility window while another application is active: only the colour window's ways back are
# checked (and on KWin 6.3, which hides none, that it stays shown then).
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from functools import partial

from session_harness import (COLOUR, JULIA, MANDELBROT_SHORT, GiveUp, Session, WindowList,
                             fmt, parse_window, run)

# KWin 6 names clients windows: workspace.windowList() and workspace.activeWindow (KWin 5:
# clientList() and activeClient).
LIST = 'var all = workspace.windowList ? workspace.windowList() : workspace.clientList();\n'

# Which window system a window is on. KWin 5 gives an X11 window its windowId, a Wayland one
# none. KWin 6 has no windowId in its scripting API: there the window's class tells, as the
# engine names a window object ("KWin::X11Window(0x...)", "KWin::XdgToplevelWindow(0x...)"); a
# class of neither kind is reported by its name rather than taken for one of them.
PLATFORM = '''
function platform(c) {
  if (!workspace.windowList) return c.windowId ? "x11" : "wayland";
  var kind = String(c).replace(/\\(.*/, "");
  return kind == "KWin::X11Window" ? "x11" : kind == "KWin::XdgToplevelWindow" ? "wayland" : kind;
}
'''

# Every window of the program, bottom of the stack first, one a line:
#   caption|client x y w h (logical)|wayland or x11|focus or -|minimized, hidden (by KWin) or -
WINDOWS = LIST + PLATFORM + '''
var active = workspace.activeWindow || workspace.activeClient;
var list = all.slice().sort(function(a, b) { return a.stackingOrder - b.stackingOrder; });
for (var i = 0; i < list.length; ++i) {
  var c = list[i];
  if (!c.caption || c.pid != PID) continue;
  var g = c.clientGeometry || c.frameGeometry;
  out.push(c.caption + "|" + [g.x, g.y, g.width, g.height].join(" ") + "|" +
           platform(c) + "|" + (active === c ? "focus" : "-") +
           "|" + (c.minimized ? "minimized" : c.hidden ? "hidden" : "-"));
}
'''

# ACTION on every window of the program whose caption starts with TITLE (the window is c).
EACH = LIST + '''
for (var i = 0; i < all.length; ++i) {
  var c = all[i];
  if (c.pid == PID && c.caption.indexOf(TITLE) == 0) { ACTION }
}
'''
CLOSE = EACH.replace('ACTION', 'c.closeWindow();')
MINIMIZE = EACH.replace('ACTION', 'c.minimized = true;')
MOVE = EACH.replace('ACTION', '''var g = c.frameGeometry;
    c.frameGeometry = {x: TO_X, y: TO_Y, width: g.width, height: g.height};''')

OUTPUTS = '''[
  {"name": "outputs", "data": [
    {"connectorName": "Virtual-0", "mode": {"width": %s, "height": %s,
     "refreshRate": 60000}, "scale": %s, "transform": "Normal", "overscan": 0,
     "rgbRange": "Automatic", "vrrPolicy": "Never"}]},
  {"name": "setups", "data": [
    {"lidClosed": false, "outputs": [
      {"enabled": true, "outputIndex": 0, "position": {"x": 0, "y": 0}, "priority": 0}]}]}
]
'''


def described(ready):
  """What a wait waits for: the function's name and the arguments bound to it."""
  if isinstance(ready, partial):
    return ' '.join([ready.func.__name__] + [str(a) for a in ready.args])
  return getattr(ready, '__name__', str(ready))


class KWin(Session):
  # A poll of KWin's windows is a script run through KWin, a tenth of a second or more: each wait
  # is bounded by the clock (30 s, as for the other tests), not by a count of polls, and one
  # still waiting when the test's time is nearly up (ctest stops it at 300 s) ends the test,
  # naming what it waited for.
  test_deadline = 270

  def __init__(self, binary, expected_picture, kwin_input, scale):
    super().__init__()
    self.binary, self.expected_picture, self.kwin_input = binary, expected_picture, kwin_input
    self.scale = float(scale)
    self.socket = 'mandelscan-kwin-%d' % os.getpid()
    self.bus = None

  def wait_on_program(self, ready):
    deadline = min(time.monotonic() + 30, self.started_at + self.test_deadline)
    while not ready():
      if not self.program_running():
        return False
      if time.monotonic() >= deadline:
        if time.monotonic() >= self.started_at + self.test_deadline:
          raise GiveUp("the test's %d s are up, still waiting for: %s"
                       % (self.test_deadline, described(ready)))
        return False
      time.sleep(0.05)
    return True

  # --- KWin's D-Bus interfaces ------------------------------------------------------------------

  def connect(self):
    import dbus  # pylint: disable=import-outside-toplevel
    self.dbus = dbus
    self.bus = dbus.SessionBus()

  def before_stop(self):
    if self.bus is not None:
      self.bus.close()
      self.bus = None

  def can_shoot(self):
    # KWin 6 offers screenshots only when it composites with OpenGL.
    try:
      xml = self.bus.get_object('org.kde.KWin', '/org/kde/KWin/ScreenShot2').Introspect(
          dbus_interface='org.freedesktop.DBus.Introspectable')
    except self.dbus.exceptions.DBusException:
      return False
    return 'org.kde.KWin.ScreenShot2' in xml

  def screenshot(self, path):
    """The composited screen at device resolution (org.kde.KWin.ScreenShot2.CaptureWorkspace)."""
    try:
      obj = self.bus.get_object('org.kde.KWin', '/org/kde/KWin/ScreenShot2')
      r, w = os.pipe()
      res = obj.CaptureWorkspace({'native-resolution': True}, self.dbus.types.UnixFd(w),
                                 dbus_interface='org.kde.KWin.ScreenShot2')
      os.close(w)
      with os.fdopen(r, 'rb') as f:
        data = f.read()
    except self.dbus.exceptions.DBusException as e:
      self.info('no screenshot: %s' % e)
      return False
    width, height, stride = int(res['width']), int(res['height']), int(res['stride'])
    # QImage::Format_ARGB32_Premultiplied or Format_RGB32: B, G, R, A bytes on this machine
    rows = b''.join(data[y * stride:y * stride + width * 4] for y in range(height))
    return subprocess.run(['convert', '-size', '%dx%d' % (width, height), '-depth', '8', 'bgra:-',
                           '-alpha', 'off', path], input=rows, check=False).returncode == 0

  def run_script(self, body):
    """The lines a KWin script prints (through KWin's log). A script whose output does not
    reach the log (an error in it, KWin gone) ends the test with KWin's words on it."""
    log = self.path('kwin.log')
    marker = 'mandelscan-%d-%d' % (os.getpid(), int(time.time() * 1000))
    fd, path = tempfile.mkstemp(suffix='.js')
    with os.fdopen(fd, 'w') as f:
      f.write('var out = [];\n' + body + '\nprint("%s:" + out.join("\\n%s:"));\n'
              % (marker, marker))
    scripting = self.bus.get_object('org.kde.KWin', '/Scripting')
    scripting.loadScript(path, marker, dbus_interface='org.kde.kwin.Scripting', signature='ss')
    scripting.start(dbus_interface='org.kde.kwin.Scripting')
    # The output comes within 5 s; a script KWin reported an error in (it names the script's
    # file) gives up then, one merely slow (a loaded machine) is waited for up to 30 s.
    lines, errors = [], []
    for tick in range(600):
      with open(log, errors='replace') as f:
        logged = f.readlines()
      lines = [l.split(marker + ':', 1)[1].rstrip('\n') for l in logged if marker + ':' in l]
      if lines:
        break
      errors = [l.rstrip('\n') for l in logged if path in l]
      if errors and tick >= 100:
        break
      time.sleep(0.05)
    scripting.unloadScript(marker, dbus_interface='org.kde.kwin.Scripting')
    os.unlink(path)
    if not lines:
      raise GiveUp('KWin ran no script of the test: KWin ran the script without its output '
                   'reaching %s in %d s%s' % (log, 5 if errors else 30, ''.join(
                       '\n  ' + e for e in errors) or ' (KWin logged nothing on it)'))
    return [l for l in lines if l]

  def each(self, script, title, **values):
    body = script.replace('PID', str(self.app.pid)).replace('TITLE', repr(title))
    for name, value in values.items():
      body = body.replace(name, str(int(value)))
    self.run_script(body)

  # --- what the session checks need -------------------------------------------------------------

  def windows(self):
    listed = self.run_script(WINDOWS.replace('PID', str(self.app.pid)))
    return WindowList(w for w in map(parse_window, listed) if w is not None)

  def send(self, *steps):
    return subprocess.run([self.kwin_input] + [str(s) for s in steps],
                          env=dict(os.environ, WAYLAND_DISPLAY=self.socket),
                          check=False).returncode == 0

  def close_window(self, title):
    self.each(CLOSE, title)

  def minimize_window(self, title):
    self.each(MINIMIZE, title)

  def move_window(self, title, x, y):
    self.each(MOVE, title, TO_X=x, TO_Y=y)

  def option(self, name):
    """KWin's setting NAME (its scripting name), as the script's engine writes it: "undefined"
    where KWin has none."""
    return '\n'.join(self.run_script('out.push(String(options[%s]));' % repr(name)))

  # --- the session ------------------------------------------------------------------------------

  def start_kwin(self):
    self.session_folders()
    # KWin 6 keeps each output's mode and scale in kwinoutputconfig.json and gives an output it
    # does not find there scale 1, at --width x --height times the scale: the virtual output is
    # described there as KDE's display settings save it. KWin 5 takes the scale from its command
    # line and reads no such file.
    with open(os.path.join(os.environ['XDG_CONFIG_HOME'], 'kwinoutputconfig.json'), 'w') as f:
      f.write(OUTPUTS % ('%.0f' % (1600 * self.scale), '%.0f' % (900 * self.scale),
                         fmt(self.scale)))
    self.start_bus('DBUS_SESSION_BUS_ADDRESS')
    # The packaged binary carries file capabilities, which a container refuses: run a plain copy.
    kwin = self.path('kwin_wayland')
    shutil.copyfile(shutil.which('kwin_wayland'), kwin)
    os.chmod(kwin, 0o755)
    # KWin starts a "session" program once Wayland and XWayland are up: it tells the test the
    # display names, as a session's programs get them, and ends (KWin runs on without it).
    env_file = self.path('session.env')
    session = self.path('session.sh')
    with open(session, 'w') as f:
      f.write('#!/bin/sh\nenv >"%s.part" && mv "%s.part" "%s"\n' % (env_file, env_file, env_file))
    os.chmod(session, 0o755)
    self.start([kwin, '--virtual', '--width', 1600, '--height', 900, '--scale', fmt(self.scale),
                '--xwayland', '--socket', self.socket, '--no-lockscreen', '--no-global-shortcuts',
                '--no-kactivities', session], 'kwin.log',
               env=dict(os.environ, KWIN_SCREENSHOT_NO_PERMISSION_CHECKS='1',
                        KWIN_WAYLAND_NO_PERMISSION_CHECKS='1'))
    if not self.wait_for(600, lambda: os.path.exists(env_file) and os.path.getsize(env_file)):
      raise GiveUp('KWin did not start', self.path('kwin.log'))
    with open(env_file, errors='replace') as f:
      os.environ['DISPLAY'] = re.search(r'^DISPLAY=(.*)$', f.read(), re.M)[1]
    os.environ.pop('XAUTHORITY', None)
    self.connect()
    # KWin 6 gives screenshots only when it composites with OpenGL, which a machine without a
    # GPU does not have.
    kwin_major = int(re.search(r'\d+', run(kwin, '--version').stdout)[0])
    if kwin_major >= 6 and not self.can_shoot():
      self.screenshots = False
    self.activation_keeps_place = kwin_major >= 6

  def another_application_active(self):
    """A click in another program's window, which KWin then activates."""
    self.start(['xmessage', '-geometry', '+%s+%s' % (self.x_pixels(1300), self.x_pixels(80)),
                'another application'], 'xmessage.log')
    if not self.wait_for(100, lambda: run('xdotool', 'search', '--onlyvisible', '--name',
                                          '^xmessage$').returncode == 0):
      self.info('xmessage did not appear')
    self.send('move', 1320, 95, 'wait', 200, 'click', 'left')

  def x_pixels(self, v):
    return '%.0f' % (v * self.x_scale)

  def x11_test(self):
    m = MANDELBROT_SHORT
    # XWayland's pixels to a logical one: 1 where KWin scales X11 clients up itself (KWin 5's
    # default), the output's scale where they scale themselves (KWin 6's). There a Plasma
    # session gives them Xft.dpi, 96 times that scale, in the X resources (KDE's display
    # settings keep it in the font settings, and the session's start loads it with xrdb), and
    # Qt draws at it.
    found = re.search(r'dimensions:\s+(\d+)x\d+', run('xdpyinfo').stdout)
    if not found:
      raise GiveUp("xdpyinfo told no size of XWayland's screen")
    self.x_scale = int(found[1]) / 1600
    self.info('KDE X11: %g XWayland pixels to a logical one' % self.x_scale)
    if self.x_scale != 1:
      run('xprop', '-root', '-format', 'RESOURCE_MANAGER', '8s', '-set', 'RESOURCE_MANAGER',
          'Xft.dpi:\t%s' % self.x_pixels(96))
    self.start_program([self.binary], dict(os.environ, QT_QPA_PLATFORM='xcb',
                                           WAYLAND_DISPLAY=self.socket,
                                           XDG_SESSION_TYPE='wayland', XDG_CURRENT_DESKTOP='KDE'))
    self.wait_three_windows()
    listed = self.windows()
    platform = listed.field(m, 'platform')
    # The checks below are of X11 windows: with others they could only wait in vain.
    if platform != 'x11':
      raise GiveUp("KDE X11: program on XWayland: KWin reports the Mandelbrot window as '%s', "
                   'not x11; its windows:\n%s' % (platform, '\n'.join(str(w) for w in listed)))
    self.check('KDE X11: program on XWayland', 'x11', platform)
    self.wait_on_program(partial(self.has_focus, m))
    listed = self.windows()
    for w in listed:
      self.info('window %s' % w)
    self.check('KDE X11: focus at start in the Mandelbrot window', 'focus', listed.focus_text(m))
    self.colour_recall_checks('KDE X11', self.scale, JULIA)
    # KWin 5 hides a utility window while another application is active; KWin 6.3 has no such
    # setting and leaves it shown, which is then what the user sees.
    hides = self.option('hideUtilityWindowsForInactive')
    self.info("KDE X11: KWin's hideUtilityWindowsForInactive: %s" % hides)
    if hides == 'true':
      self.colour_recall_checks('KDE X11, another application active', self.scale, JULIA,
                                ('another_application_active', self.another_application_active))
    else:
      self.another_application_active()
      def program_inactive():
        return not any(w.focus for w in self.windows())
      self.wait_on_program(program_inactive)
      listed = self.windows()
      for w in listed:
        self.info('another application active: %s' % w)
      self.check('KDE X11: another application takes the focus', '',
                 '\n'.join(str(w) for w in listed if w.focus))
      self.check('KDE X11: ... the colour window stays shown', '-', listed.field(COLOUR, 'state'))
      self.check('KDE X11: ... above the Mandelbrot window', 'yes', listed.above(COLOUR, m))

  def test(self, mode):
    self.start_kwin()
    if mode == 'x11':
      self.x11_test()
    else:
      self.run_session_checks('KDE', self.scale)


if __name__ == '__main__':
  if len(sys.argv) < 5:
    sys.exit('usage: kwin_test.py path/to/mandelscan path/to/expected_picture path/to/kwin_input '
             'SCALE [x11]')
  fixture = KWin(*sys.argv[1:5])
  fixture.main(lambda: fixture.test(sys.argv[5] if len(sys.argv) > 5 else ''))
