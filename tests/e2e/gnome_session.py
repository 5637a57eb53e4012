# Drives a GNOME Shell session for the end-to-end tests: reads one step a line on stdin and
# answers "ok" or "error ..." on stdout for each.
#   shot FILE         the composited screen at device resolution (org.gnome.Shell.Screenshot)
#   move X Y          the pointer to logical position X, Y (a virtual pointer made in the shell)
#   click left|middle|right
#   key NAME[+NAME...]  (org.gnome.Mutter.RemoteDesktop)
#   eval JS           org.gnome.Shell.Eval (needs the shell's unsafe mode), prints the result
#   scale S           the monitor's scale (org.gnome.Mutter.DisplayConfig)
#   press|release left|middle|right
import sys, time
import dbus, dbus.service

BUTTONS = {'left': 1, 'middle': 2, 'right': 3}  # Clutter's button numbers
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
stage_scale = 1.0  # stage pixels a logical one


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


def shell_eval(js):
  ok, answer = shell.Eval(js, dbus_interface='org.gnome.Shell')
  if not ok:
    raise RuntimeError(str(answer))
  return answer


# The pointer is a virtual device made inside the shell: a remote desktop session's pointer
# motion reaches no client in the headless Mutter 43. Time 0 stands for the current time.
POINTER = ('(global._testPointer ??= imports.gi.Clutter.get_default_backend().get_default_seat()'
           '.create_virtual_device(imports.gi.Clutter.InputDeviceType.POINTER_DEVICE))')


def pointer_at():
  return tuple(float(v) for v in
               shell_eval('global.get_pointer().slice(0, 2).join(" ")').strip('"').split())


def move(x, y):
  target = (round(x * stage_scale), round(y * stage_scale))
  shell_eval(f'{POINTER}.notify_absolute_motion(0, '
             f'{target[0]}, {target[1]}), 1')
  for _ in range(50):
    if pointer_at() == target:
      return
    time.sleep(0.02)
  raise RuntimeError(f'the pointer stays at {pointer_at()}, not {target}')


def button(name, down):
  shell_eval(f'{POINTER}.notify_button(0, {BUTTONS[name]}, '
             f'{1 if down else 0}), 1')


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
      button(rest, step == 'press')
    elif step == 'scale':
      config = dbus.Interface(bus.get_object('org.gnome.Mutter.DisplayConfig',
                                             '/org/gnome/Mutter/DisplayConfig'),
                              'org.gnome.Mutter.DisplayConfig')
      serial, monitors, _, _ = config.GetCurrentState()
      (connector, _, _, _), modes, _ = monitors[0]
      mode = [m for m in modes if m[6].get('is-current')][0]
      # The mode's own scale nearest the one asked for (fractional ones are not round numbers).
      scale = min(mode[5], key=lambda s: abs(s - float(rest)))
      # At a fractional scale the stage holds logical pixels, at an integer one device pixels.
      stage_scale = 1.0 if float(rest) != int(float(rest)) else float(rest)
      config.ApplyMonitorsConfig(serial, 1, [(0, 0, dbus.Double(scale), dbus.UInt32(0), True,
                                              [(connector, mode[0], {})])], {})
      result = scale
    elif step == 'click':
      button(rest, True)
      button(rest, False)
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
