# Reaches a KWin session for the end-to-end tests (KWin started with
# KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1):
#   kwin_session.py shot FILE      the composited screen at device resolution
#                                  (org.kde.KWin.ScreenShot2.CaptureWorkspace)
#   kwin_session.py can-shoot      status 0 where KWin offers that
#   kwin_session.py windows LOG PID   every window, bottom of the stack first, one a line:
#                                  caption|client x y w h (logical)|wayland or x11|active or -|
#                                  minimized, hidden (by KWin) or -; read through a KWin script whose output goes
#                                  to KWin's log LOG
#   kwin_session.py close LOG PID TITLE the close request for windows whose caption starts so
#   kwin_session.py minimize LOG PID TITLE  minimises them, as their title bar's button does
#   kwin_session.py move LOG PID TITLE X Y  their frames to logical X, Y
#   kwin_session.py option LOG NAME   the value of KWin's setting NAME (its scripting name), as
#                                  the script's engine writes it: "undefined" where KWin has none
# A script whose output does not reach LOG within 5 s (an error in it, KWin gone) ends the
# command with status 1 and KWin's words on it on stderr.
import os
import subprocess
import sys
import tempfile
import time

import dbus

bus = dbus.SessionBus()


def can_shoot():
  # KWin 6 offers screenshots only when it composites with OpenGL.
  try:
    xml = bus.get_object('org.kde.KWin', '/org/kde/KWin/ScreenShot2').Introspect(
        dbus_interface='org.freedesktop.DBus.Introspectable')
  except dbus.exceptions.DBusException:
    return False
  return 'org.kde.KWin.ScreenShot2' in xml


def shot(out):
  obj = bus.get_object('org.kde.KWin', '/org/kde/KWin/ScreenShot2')
  r, w = os.pipe()
  res = obj.CaptureWorkspace({'native-resolution': True}, dbus.types.UnixFd(w),
                             dbus_interface='org.kde.KWin.ScreenShot2')
  os.close(w)
  with os.fdopen(r, 'rb') as f:
    data = f.read()
  width, height, stride = int(res['width']), int(res['height']), int(res['stride'])
  # QImage::Format_ARGB32_Premultiplied or Format_RGB32: B, G, R, A bytes on this machine
  rows = b''.join(data[y * stride:y * stride + width * 4] for y in range(height))
  subprocess.run(['convert', '-size', f'{width}x{height}', '-depth', '8', 'bgra:-', '-alpha', 'off',
                  out], input=rows, check=True)


def run_script(log, body):
  marker = 'mandelscan-%d-%d' % (os.getpid(), int(time.time() * 1000))
  fd, path = tempfile.mkstemp(suffix='.js')
  with os.fdopen(fd, 'w') as f:
    f.write('var out = [];\n' + body + '\nprint("%s:" + out.join("\\n%s:"));\n' % (marker, marker))
  scripting = bus.get_object('org.kde.KWin', '/Scripting')
  scripting.loadScript(path, marker, dbus_interface='org.kde.kwin.Scripting', signature='ss')
  scripting.start(dbus_interface='org.kde.kwin.Scripting')
  # The output comes within 5 s; a script KWin reported an error in (it names the script's file)
  # gives up then, one merely slow (a loaded machine) is waited for up to 30 s.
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
    sys.exit('kwin_session.py: KWin ran the script without its output reaching %s in %d s%s' %
             (log, 5 if errors else 30,
              ''.join('\n  ' + e for e in errors) or ' (KWin logged nothing on it)'))
  return [l for l in lines if l]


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

if sys.argv[1] == 'shot':
  shot(sys.argv[2])
elif sys.argv[1] == 'can-shoot':
  sys.exit(0 if can_shoot() else 1)
elif sys.argv[1] == 'windows':
  print('\n'.join(run_script(sys.argv[2], WINDOWS.replace('PID', sys.argv[3]))))
elif sys.argv[1] == 'close':
  run_script(sys.argv[2], CLOSE.replace('PID', sys.argv[3]).replace('TITLE', repr(sys.argv[4])))
elif sys.argv[1] == 'minimize':
  run_script(sys.argv[2], MINIMIZE.replace('PID', sys.argv[3]).replace('TITLE', repr(sys.argv[4])))
elif sys.argv[1] == 'option':
  print('\n'.join(run_script(sys.argv[2], 'out.push(String(options[%s]));' % repr(sys.argv[3]))))
elif sys.argv[1] == 'move':
  run_script(sys.argv[2], MOVE.replace('PID', sys.argv[3]).replace('TITLE', repr(sys.argv[4]))
             .replace('TO_X', str(int(sys.argv[5]))).replace('TO_Y', str(int(sys.argv[6]))))
