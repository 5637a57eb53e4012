# Drives a GNOME Shell session for the end-to-end tests: reads one step a line on stdin and
# answers "ok" or "error ..." on stdout for each.
#   shot FILE         the composited screen at device resolution (org.gnome.Shell.Screenshot)
#   move X Y          the pointer to logical position X, Y (org.gnome.Mutter.RemoteDesktop)
#   click left|middle|right
#   key NAME[+NAME...]
#   eval JS           org.gnome.Shell.Eval (needs the shell's unsafe mode), prints the result
#   scale S           the monitor's scale (org.gnome.Mutter.DisplayConfig)
#   press|release left|middle|right
import sys, time
import dbus, dbus.service

BUTTONS = {'left': 0x110, 'right': 0x111, 'middle': 0x112}
KEYS = {'ctrl': 29, 'alt': 56, 'shift': 42, 'c': 46, 'down': 108, 'up': 103, 'return': 28,
        'escape': 1}

bus = dbus.SessionBus()
name = dbus.service.BusName('org.gnome.Screenshot', bus)  # a caller the shell lets take shots
for _ in range(600):  # the shell takes its name once it has started
  if bus.name_has_owner('org.gnome.Shell'):
    break
  time.sleep(0.1)
shell = bus.get_object('org.gnome.Shell', '/org/gnome/Shell')
screenshot = dbus.Interface(bus.get_object('org.gnome.Shell', '/org/gnome/Shell/Screenshot'),
                            'org.gnome.Shell.Screenshot')
session = None  # the input session, made at the first input: the shell offers it late
started = 0.0
pointer = None  # where the last move put it


def input_session():
  global session, started
  if session is None:
    remote = dbus.Interface(bus.get_object('org.gnome.Mutter.RemoteDesktop',
                                           '/org/gnome/Mutter/RemoteDesktop'),
                            'org.gnome.Mutter.RemoteDesktop')
    session = dbus.Interface(bus.get_object('org.gnome.Mutter.RemoteDesktop',
                                            remote.CreateSession()),
                             'org.gnome.Mutter.RemoteDesktop.Session')
    session.Start()
    started = time.monotonic()
  return session


def settle():
  # Events sent in the first half second of a session are dropped.
  input_session()
  wait = 0.6 - (time.monotonic() - started)
  if wait > 0:
    time.sleep(wait)


def move(x, y):
  global pointer
  settle()
  if pointer is None:
    session.NotifyPointerMotion(dbus.Double(-100000), dbus.Double(-100000))
    pointer = (0.0, 0.0)
  session.NotifyPointerMotion(dbus.Double(x - pointer[0]), dbus.Double(y - pointer[1]))
  pointer = (x, y)


for line in sys.stdin:
  words = line.split(None, 1)
  if not words:
    continue
  step, rest = words[0], (words[1].strip() if len(words) > 1 else '')
  try:
    result = ''
    if step == 'shot':
      ok, _ = screenshot.Screenshot(False, False, rest)
      if not ok:
        raise RuntimeError('no screenshot')
    elif step == 'move':
      x, y = map(float, rest.split())
      move(x, y)
    elif step in ('press', 'release'):
      settle()
      session.NotifyPointerButton(BUTTONS[rest], step == 'press')
    elif step == 'scale':
      config = dbus.Interface(bus.get_object('org.gnome.Mutter.DisplayConfig',
                                             '/org/gnome/Mutter/DisplayConfig'),
                              'org.gnome.Mutter.DisplayConfig')
      serial, monitors, _, _ = config.GetCurrentState()
      (connector, _, _, _), modes, _ = monitors[0]
      mode = [m for m in modes if m[6].get('is-current')][0]
      config.ApplyMonitorsConfig(serial, 1, [(0, 0, dbus.Double(float(rest)), dbus.UInt32(0), True,
                                              [(connector, mode[0], {})])], {})
    elif step == 'click':
      settle()
      session.NotifyPointerButton(BUTTONS[rest], True)
      session.NotifyPointerButton(BUTTONS[rest], False)
    elif step == 'key':
      settle()
      codes = [KEYS[k] for k in rest.split('+')]
      for c in codes:
        session.NotifyKeyboardKeycode(dbus.UInt32(c), True)
      for c in reversed(codes):
        session.NotifyKeyboardKeycode(dbus.UInt32(c), False)
    elif step == 'eval':
      ok, result = shell.Eval(rest, dbus_interface='org.gnome.Shell')
      if not ok:
        raise RuntimeError(str(result))
    else:
      raise RuntimeError('unknown step ' + step)
    print('ok ' + str(result).replace('\n', ' '), flush=True)
  except Exception as e:  # the test reads the answer and fails there
    print('error ' + str(e).replace('\n', ' '), flush=True)
