# The harness of the desktop session tests (gnome_test.py, kwin_test.py, sway_test.py): a
# scratch folder, the processes a test starts (each stopped by its pid, the program first, then
# the servers last first), the checks and their summary line, the program's windows as the
# compositor lists them, and the checks every session makes on the program's windows and
# pictures. A fixture derives from Session and says how to reach its compositor.
import glob
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from functools import partial

MANDELBROT = 'マンデルブロ集合　　Ver.2015.04.01'
MANDELBROT_SHORT = MANDELBROT.split('　')[0]  # as a compositor may shorten a long title
JULIA = 'ジュリア集合'
COLOUR = '色調整'
HERE = os.path.dirname(os.path.abspath(__file__))


class GiveUp(Exception):
  """A failure after which the test cannot go on: the message and, where given, a log."""

  def __init__(self, what, log=None):
    super().__init__(what)
    self.what, self.log = what, log


def fmt(v):
  return '%g' % v


@dataclass(frozen=True)
class Window:
  title: str
  x: float
  y: float
  w: float
  h: float
  platform: str  # wayland, x11 (or what the compositor calls another kind)
  focus: bool
  state: str  # minimized, hidden (by the compositor) or -
  placement: str = ''  # sway: "tiled WxH" or "floating WxH"

  @property
  def rect(self):
    return (self.x, self.y, self.w, self.h)

  @property
  def rect_text(self):
    return ' '.join(fmt(v) for v in self.rect)

  def __str__(self):
    fields = [self.title, self.rect_text, self.platform, 'focus' if self.focus else '-',
              self.state]
    return '|'.join(fields + ([self.placement] if self.placement else []))


def parse_window(line):
  """One window from "title|x y w h|platform|focus or -|state" (as the compositors' scripts
  write it); None for a line of another form."""
  fields = line.split('|')
  if len(fields) < 5:
    return None
  try:
    x, y, w, h = (float(v) for v in fields[1].split())
  except ValueError:
    return None
  return Window(fields[0], x, y, w, h, fields[2], fields[3] == 'focus', fields[4],
                '|'.join(fields[5:]))


def overlap(a, b):
  """Whether two rectangles (x, y, w, h) overlap."""
  return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def picture_origin(rect):
  """The top-left corner [logical px] of a 632 x 476 picture in a client area that may hold a
  frame the toolkit draws itself, as wide at the left, right and bottom (a fraction where the
  compositor's stage holds device pixels)."""
  x, y, w, h = rect
  side = (w - 632) / 2
  return x + side, y + h - 476 - side


def panel_box(ratio):
  """The box "x0,y0 x1,y1" in device pixels over the read-out panels, logical (15, 15) to
  (114, 82) with a pixel to spare around the three, at RATIO."""
  return '%d,%d %d,%d' % (int(15 * ratio), int(15 * ratio), math.ceil(114 * ratio) - 1,
                          math.ceil(82 * ratio) - 1)


class WindowList(list):
  """The program's windows, bottom of the stack first."""

  def topmost(self, prefix):
    """The topmost window whose title starts with PREFIX, or None."""
    found = [w for w in self if w.title.startswith(prefix)]
    return found[-1] if found else None

  def rect(self, prefix):
    w = self.topmost(prefix)
    return w.rect if w else None

  def rect_text(self, prefix):
    w = self.topmost(prefix)
    return w.rect_text if w else ''

  def has_focus(self, prefix):
    w = self.topmost(prefix)
    return bool(w and w.focus)

  def focus_text(self, prefix):
    w = self.topmost(prefix)
    return ('focus' if w.focus else '-') if w else ''

  def field(self, prefix, name):
    w = self.topmost(prefix)
    return getattr(w, name) if w else ''

  def above(self, a, b):
    """"yes" when window A lies above window B, else why not."""
    positions = {t: max((i for i, w in enumerate(self) if w.title.startswith(t)), default=None)
                 for t in (a, b)}
    if positions[a] is not None and positions[b] is not None and positions[a] > positions[b]:
      return 'yes'
    return 'no (%s)' % ','.join(w.title for w in self)

  def colour_away(self):
    """The colour window closed, minimised or hidden."""
    w = self.topmost(COLOUR)
    return w is None or w.state in ('minimized', 'hidden')

  def over(self, prefix):
    """The windows above the first whose title starts with PREFIX."""
    for i, w in enumerate(self):
      if w.title.startswith(prefix):
        return [o for o in self[i + 1:] if not o.title.startswith(prefix)]
    return []

  def free_point(self, prefix):
    """A logical point (x, y) in the window's picture that no window above covers, or None."""
    rect = self.rect(prefix)
    if rect is None:
      return None
    ox, oy = (int(v) for v in picture_origin(rect))
    others = [o.rect for o in self.over(prefix)]
    for py in range(oy + 120, oy + 460, 40):
      for px in range(ox + 140, ox + 620, 40):
        if not any(overlap((px, py, 1, 1), o) for o in others):
          return px, py
    return None

  def masks_over(self, prefix, ratio):
    """The boxes, in the picture's device pixels, that the read-out panels and the windows
    above cover (with a margin for the shadows compositors draw around windows)."""
    ox, oy = picture_origin(self.rect(prefix))
    boxes = [panel_box(ratio)]
    for o in self.over(prefix):
      x, y, w, h = o.x - ox - 40, o.y - oy - 40, o.w + 80, o.h + 80
      boxes.append('%d,%d %d,%d' % (int(x * ratio), int(y * ratio), int((x + w) * ratio),
                                    int((y + h) * ratio)))
    return boxes

  def three_windows(self):
    """Each of the program's three windows listed, each with a size."""
    return (any(MANDELBROT_SHORT in w.title for w in self) and
            any(w.title.endswith(JULIA) for w in self) and
            any(w.title.endswith(COLOUR) for w in self) and
            not any(w.w == 0 and w.h == 0 for w in self))

  def colour_client(self):
    """The colour window's client area, its listed size less the frame the toolkit draws,
    measured on the Mandelbrot window's 632 x 476 client area (none where the compositor draws
    the frames): 255x74 where the frame goes around it instead of cutting into it."""
    m, c = self.rect(MANDELBROT_SHORT), self.rect(COLOUR)
    if m is None or c is None:
      return 'no window (%s)' % ','.join(w.title for w in self)
    return '%.0fx%.0f' % (c[2] - (m[2] - 632), c[3] - (m[3] - 476))


# --- pictures (ImageMagick) -------------------------------------------------------------------

def run(*args, **kw):
  return subprocess.run([str(a) for a in args], capture_output=True, text=True, **kw)


def image_size(path):
  """(w, h) of a picture, or None."""
  r = run('identify', '-format', '%w %h', path)
  if r.returncode != 0 or not r.stdout.strip():
    return None
  w, h = r.stdout.split()[:2]
  return int(w), int(h)


def size_text(size):
  return '%dx%d' % size if size else ''


def pixels_differing(a, b):
  """How many pixels of two pictures differ, as compare writes it ("0" when equal)."""
  r = run('compare', '-metric', 'AE', a, b, 'null:')
  return (r.stderr.split() or [''])[0]


def rmse(a, b):
  """compare's normalised root mean square error of two pictures."""
  r = run('compare', '-metric', 'RMSE', a, b, 'null:')
  found = re.search(r'\((.*)\)', r.stderr)
  return float(found[1]) if found else math.inf


def count(value):
  return int(float(value or 0) + 0.5)


def mean_count(*args):
  """ImageMagick's mean times the picture's size for `convert ARGS -format ... info:`: the
  number of white pixels of a black and white picture."""
  return count(run('convert', *args, '-format', '%[fx:mean*w*h]', 'info:').stdout)


class Session:
  """A desktop session test: the scratch folder, the started processes and the checks.
  Fixtures define windows(), screenshot(), send(), close_window(), move_window() and, where
  the compositor offers it, minimize_window(); and set desktop, socket, binary and
  expected_picture."""
  screenshots = True
  # The compositor grants the activation token the program asks for once the menu has closed
  # (KWin 6): a window recalled that was kept mapped stays where it was.
  activation_keeps_place = False

  def __init__(self):
    self.work = tempfile.mkdtemp()
    self.pids = []  # servers, stopped last first: Popen objects or pids of daemons
    self.app = None
    self.passes = self.failures = 0
    self.answer = ''  # the last answer of the compositor's input interface, where it gives one
    self.started_at = time.monotonic()

  # --- checks -----------------------------------------------------------------------------------

  def check(self, name, expected, actual):
    if str(expected) == str(actual):
      self.passes += 1
      print('ok   ' + name, flush=True)
    else:
      self.failures += 1
      print("FAIL %s: expected '%s', got '%s'" % (name, expected, actual), flush=True)

  @staticmethod
  def info(text):
    print('info: ' + text, flush=True)

  # --- processes --------------------------------------------------------------------------------

  def start(self, args, log, env=None, **kw):
    """A server started in the background, its output into LOG, stopped at the end."""
    with open(os.path.join(self.work, log), 'wb') as out:
      p = subprocess.Popen([str(a) for a in args], stdout=out, stderr=subprocess.STDOUT,
                           env=env, **kw)
    self.pids.append(p)
    return p

  def start_program(self, args, env):
    with open(os.path.join(self.work, 'app.log'), 'wb') as out:
      self.app = subprocess.Popen([str(a) for a in args], stdout=out, stderr=subprocess.STDOUT,
                                  env=env)

  def program_running(self):
    return self.app is not None and self.app.poll() is None

  @staticmethod
  def _stop(p):
    if isinstance(p, int):  # a daemon that forked away: not ours to wait for
      try:
        os.kill(p, signal.SIGTERM)
      except ProcessLookupError:
        pass
      return
    if p.poll() is None:
      p.terminate()
      try:
        p.wait(10)
      except subprocess.TimeoutExpired:
        p.kill()
        p.wait()

  def stop_started(self):
    if self.app is not None:
      self._stop(self.app)
      self.app = None
    while self.pids:
      self._stop(self.pids.pop())

  def start_bus(self, variable):
    """A private message bus; exports its address in VARIABLE."""
    r = run('dbus-daemon', '--session', '--fork', '--print-address=1', '--print-pid=1')
    lines = r.stdout.split('\n')
    if len(lines) < 2 or not lines[1].strip():
      raise GiveUp('dbus-daemon did not start')
    self.pids.append(int(lines[1]))
    os.environ[variable] = lines[0].strip()

  def session_folders(self):
    """The runtime folder, settings and data of the session, all inside the scratch folder."""
    w = self.work
    for name, folder in (('XDG_RUNTIME_DIR', 'runtime'), ('XDG_CONFIG_HOME', 'config'),
                         ('XDG_DATA_HOME', 'data'), ('HOME', 'home'), ('XDG_CACHE_HOME', 'cache')):
      os.environ[name] = os.path.join(w, folder)
      os.makedirs(os.environ[name], exist_ok=True)
    os.chmod(os.environ['XDG_RUNTIME_DIR'], 0o700)
    # An X server's socket folder must exist, writable by all, before XWayland starts.
    if not os.path.isdir('/tmp/.X11-unix'):
      os.makedirs('/tmp/.X11-unix', exist_ok=True)
      os.chmod('/tmp/.X11-unix', 0o1777)

  def path(self, name):
    return os.path.join(self.work, name)

  # --- waiting --------------------------------------------------------------------------------

  @staticmethod
  def wait_for(tenths, ready):
    """Polls READY every tenth of a second until it holds, TENTHS times at most."""
    for _ in range(tenths):
      if ready():
        return True
      time.sleep(0.1)
    return False

  def wait_on_program(self, ready):
    """Polls READY for up to 30 s (sanitizer builds on a loaded machine start slowly), giving
    up at once when the program has ended."""
    for _ in range(600):
      if ready():
        return True
      if not self.program_running():
        return False
      time.sleep(0.05)
    return False

  # --- the Qt the program is built with ---------------------------------------------------------

  @staticmethod
  def qt_at_least(version):
    return run('pkg-config', '--atleast-version=' + version, 'Qt6Core').returncode == 0

  def native_ratio(self, scale):
    """The device pixel ratio a native Wayland window gets at an output scale. Qt 6.4 renders
    at the next integer ratio above a fractional scale; Qt 6.5 and later at the scale itself,
    which the compositor tells through wp_fractional_scale_v1."""
    return scale if self.qt_at_least('6.5') else float(math.ceil(scale))

  def token_activation(self):
    """Qt 6.8 and later activate a native Wayland window with a token asked for from the window
    with the focus (xdg_activation_v1), which the program gets again from a set window once the
    pop-up menu has closed."""
    return self.qt_at_least('6.8')

  # --- the compositor's side (the fixtures') ----------------------------------------------------

  def windows(self):
    raise NotImplementedError

  def screenshot(self, path):
    raise NotImplementedError

  def send(self, *steps):
    raise NotImplementedError

  def close_window(self, title):
    raise NotImplementedError

  def move_window(self, title, x, y):
    raise NotImplementedError

  minimize_window = None

  def before_stop(self):
    """What the fixture ends before the processes are stopped."""

  def clipboard(self, path):
    """The session's clipboard as Wayland clients read it (wl-paste on the session's socket),
    a PNG picture into PATH: (True, its size "wxh"), or (False, what wl-paste said). Tried for
    about three seconds."""
    env = dict(os.environ, WAYLAND_DISPLAY=self.socket)
    said = ''
    for _ in range(10):
      with open(path, 'wb') as out:
        r = subprocess.run(['timeout', '5', 'wl-paste', '--type', 'image/png'], stdout=out,
                           stderr=subprocess.PIPE, env=env)
      said = r.stderr.decode(errors='replace').strip()
      if r.returncode == 0:
        size = image_size(path)
        if size:
          return True, size_text(size)
      time.sleep(0.2)
    return False, said

  def has_focus(self, title):
    return self.windows().has_focus(title)

  def three_windows(self):
    return self.windows().three_windows()

  def colour_away(self):
    return self.windows().colour_away()

  def expected(self, mode, scale, left, top, w, h, out):
    subprocess.run([self.expected_picture, mode, str(scale), str(left), str(top), str(w), str(h),
                    out], check=False)

  # --- pictures on the screen -------------------------------------------------------------------

  def equal_share(self, screen, x, y, expected, masks):
    """The picture of SCREEN at device position X, Y against EXPECTED, where the MASKS
    ("x1,y1 x2,y2" in the picture's device pixels) are left out of both: (equal, total)."""
    w, h = image_size(expected)
    draw = [a for box in masks for a in ('-draw', 'rectangle ' + box)]
    cut, want = self.path('share-screen.png'), self.path('share-expected.png')
    run('convert', screen, '-crop', '%dx%d+%d+%d' % (w, h, x, y), '+repage', '-fill', 'magenta',
        *draw, cut)
    run('convert', expected, '-fill', 'magenta', *draw, want)
    differing = count(pixels_differing(want, cut))
    masked = mean_count(want, '-fill', 'black', '+opaque', 'magenta', '-fill', 'white',
                        '-opaque', 'magenta')
    total = w * h - masked
    return total - differing, total

  def screen_share(self, title, ratio, expected):
    """(equal, total) device pixels of the window's picture on the screen against EXPECTED,
    what lies over it left out; (0, 1) without a screenshot."""
    snapshot = self.windows()
    ox, oy = picture_origin(snapshot.rect(title))
    masks = snapshot.masks_over(title, ratio)
    screen = self.path('screen.png')
    if not self.screenshot(screen):
      return 0, 1
    x, y = int('%.0f' % (ox * ratio)), int('%.0f' % (oy * ratio))
    # Where a frame drawn by the toolkit lies around the client area is the toolkit's own: the
    # picture is looked for a few device pixels around, by a patch of it below the panels.
    # (ImageMagick 6 reports a match as "0 @ X,Y", ImageMagick 7 as "0 (0) @ X,Y".)
    whole = int(ratio)
    patch, area = self.path('patch.png'), self.path('patch-area.png')
    run('convert', expected, '-crop', '96x96+%d+%d' % (140 * whole, 100 * whole), '+repage', patch)
    run('convert', screen, '-crop', '112x112+%d+%d' % (x + 140 * whole - 8, y + 100 * whole - 8),
        '+repage', area)
    found = re.search(r'^0( \(0\))? @ (\d+),(\d+)',
                      run('compare', '-metric', 'AE', '-subimage-search', area, patch,
                          'null:').stderr, re.M)
    if found:
      x, y = x + int(found[2]) - 8, y + int(found[3]) - 8
    return self.equal_share(screen, x, y, expected, masks)

  def where_differing(self, a, b):
    """How many pixels of two pictures of one size differ, inside and in the last column and
    row (where a toolkit's or compositor's rounding at a fractional scale shows)."""
    w, h = image_size(a)
    differing = self.path('differing.png')
    run('compare', a, b, '-compose', 'src', '-highlight-color', 'white', '-lowlight-color',
        'black', differing)

    def inside(box):
      return mean_count(differing, '-crop', box, '+repage')
    return '%d inside, %d in the last column, %d in the last row' % (
        inside('%dx%d+0+0' % (w - 1, h - 1)), inside('1x%d+%d+0' % (h, w - 1)),
        inside('%dx1+0+%d' % (w, h - 1)))

  def whole_share(self, title, ratio, expected):
    equal, total = self.screen_share(title, ratio, expected)
    return equal == total

  # --- the checks every session makes ------------------------------------------------------------

  def settle(self, polls=60, interval=0.5, same_needed=1):
    """Placed and focused: the window list stays the same over SAME_NEEDED polls. Returns the
    last list."""
    previous, same = None, 0
    for _ in range(polls):
      now = self.windows()
      if now == previous and any(w.focus for w in now):
        same += 1
        if same >= same_needed:
          break
      else:
        same = 0
      previous = now
      time.sleep(interval)
    return previous

  def start_session_program(self, desktop):
    env = dict(os.environ, WAYLAND_DISPLAY=self.socket, XDG_SESSION_TYPE='wayland',
               XDG_CURRENT_DESKTOP=desktop)
    env.pop('QT_QPA_PLATFORM', None)
    # Qt's Wayland plugin never destroys the clipboard's data source at exit, and with it the
    # copied picture: under the leak checker that would turn every clean exit into status 134.
    env['ASAN_OPTIONS'] = ':'.join(filter(None, [env.get('ASAN_OPTIONS'), 'detect_leaks=0']))
    # APP_WAYLAND_DEBUG=1 logs the program's Wayland traffic into app.log.
    env['WAYLAND_DEBUG'] = os.environ.get('APP_WAYLAND_DEBUG', '')
    self.start_program([self.binary], env)

  def wait_three_windows(self):
    if not self.wait_on_program(self.three_windows):
      raise GiveUp('the three windows did not appear', self.path('app.log'))

  def run_session_checks(self, desktop, scale):
    m = MANDELBROT_SHORT
    started = time.monotonic()
    self.start_session_program(desktop)
    self.wait_three_windows()
    self.settle()
    self.send('move', 2, 900 - 2)  # the pointer out of the pictures' way, into the screen's corner
    self.check('program running', 0, 0 if self.program_running() else 1)
    listed = self.windows()
    platform = listed.field(m, 'platform')
    for w in listed:
      self.info('window %s' % w)
    self.info('%s scale %s: platform %s' % (desktop, fmt(scale), platform))
    self.check('%s, scale %s: native Wayland window by default' % (desktop, fmt(scale)), 'wayland',
               platform)

    ratio = self.native_ratio(scale)

    def at_ratio(a):
      return '%.0f' % (a * ratio)
    device = '%sx%s' % (at_ratio(632), at_ratio(476))
    # Between two levels (a fractional ratio) the picture is the painter's stretched one.
    expected = self.path('expected.png')
    self.expected('paint' if ratio != int(ratio) else 'counts', at_ratio(128), at_ratio(-320),
                  at_ratio(-240), at_ratio(632), at_ratio(476), expected)

    # The focus starts in the Mandelbrot window, which no set window covers; the colour window is
    # above it.
    listed = self.windows()
    self.check('%s: focus at start in the Mandelbrot window' % desktop, 'focus',
               listed.focus_text(m))
    if listed.rect(m) and listed.rect(JULIA) and overlap(listed.rect(m), listed.rect(JULIA)):
      self.check('%s: Julia window not over the Mandelbrot window' % desktop, 'yes',
                 listed.above(m, JULIA))
    self.check('%s: colour window above the Mandelbrot window at start' % desktop, 'yes',
               listed.above(COLOUR, m))
    self.check("%s: colour window's client area at start" % desktop, '255x74',
               listed.colour_client())

    # The first complete picture on the screen (where the compositor gives screenshots: KWin 6
    # on its software renderer has none).
    if not self.screenshots:
      self.info('%s scale %s: the picture on screen not checked: no screenshots'
                % (desktop, fmt(scale)))
    elif scale == ratio:
      # Qt 6.8 paints the client area into the window's buffer at the offset of the frame it
      # draws itself, its margins times the ratio, each rounded: at a fractional ratio a margin
      # of an odd number of pixels comes to a half device pixel, and the client area's last
      # device column and row stay unpainted (the screen shows what lies behind; measured under
      # GNOME Shell 48 from the program's own buffer). That edge is the toolkit's: on screen the
      # rest of the picture is compared, and the copy, whole.
      on_screen = expected
      if scale != int(scale) and self.windows().rect(m)[2:] != (632, 476):
        on_screen = self.path('expected-inner.png')
        run('convert', expected, '-crop', '%dx%d+0+0' % (int(at_ratio(632)) - 1,
                                                        int(at_ratio(476)) - 1), '+repage',
            on_screen)
        self.info('%s scale %s: the frame is the toolkit\'s: on screen the picture without its '
                  'last device column and row' % (desktop, fmt(scale)))
      deadline = time.monotonic() + 90
      while time.monotonic() < deadline:
        if self.whole_share(m, scale, on_screen):
          break
        time.sleep(0.2)
      share = self.screen_share(m, scale, on_screen)
      self.info('%s scale %s: first complete picture after %.2f s'
                % (desktop, fmt(scale), time.monotonic() - started))
      self.info('%s scale %s: picture pixels equal to the expected ones: %d/%d'
                % ((desktop, fmt(scale)) + share))
      if share[0] != share[1] and share != (0, 1):
        self.info('%s scale %s: ... differing %s' % (desktop, fmt(scale), self.where_differing(
            self.path('share-expected.png'), self.path('share-screen.png'))))
      self.check('%s, scale %s: the whole picture on screen at device resolution'
                 % (desktop, fmt(scale)), 'yes',
                 'yes' if self.whole_share(m, scale, on_screen) else 'no: %d/%d' % share)

    # Ctrl+C before any click copies the Mandelbrot picture, whole, at the window's ratio.
    # A key sent through the compositor's input interface was seen lost once on a loaded
    # machine: up to three presses (the focus was checked above).
    copied_png = self.path('copied.png')
    if os.path.exists(copied_png):
      os.remove(copied_png)
    copied = ''
    for _ in range(3):
      self.send('key', 'ctrl+c')
      pasted, copied = self.clipboard(copied_png)
      if pasted:
        break
    self.info('%s scale %s: copied picture %s' % (desktop, fmt(scale), copied))
    self.check('%s, scale %s: Ctrl+C at start copies the picture at device resolution'
               % (desktop, fmt(scale)), device, copied)
    for _ in range(100):  # the picture may still be coming at a fractional scale
      if pixels_differing(expected, copied_png) == '0':
        break
      time.sleep(0.3)
      self.send('key', 'ctrl+c')
      self.clipboard(copied_png)
    if scale != ratio:
      self.info('%s scale %s: complete picture copied after %.2f s'
                % (desktop, fmt(scale), time.monotonic() - started))
    self.check('%s, scale %s: the copy is the whole Mandelbrot picture (pixels differing)'
               % (desktop, fmt(scale)), 0,
               pixels_differing(expected, copied_png)
               if os.path.exists(copied_png) and os.path.getsize(copied_png) else 'nothing copied')

    if scale != ratio and self.screenshots:
      self.reduced_picture_check(desktop, scale, ratio)

    # A click in the Mandelbrot window keeps the colour window above it.
    point = self.windows().free_point(m)
    if point:
      self.send('move', *point, 'click', 'left')
      time.sleep(0.5)  # nothing should change: give it time to do something wrong
      self.check('%s: colour window above the Mandelbrot window after a click in it' % desktop,
                 'yes', self.windows().above(COLOUR, m))
    else:
      self.check('%s: part of the Mandelbrot window uncovered' % desktop, 'yes', 'no')

    self.colour_recall_checks(desktop, scale)
    if self.minimize_window is not None:
      self.colour_recall_checks('%s, minimised' % desktop, scale, m,
                                ('minimize_window', lambda: self.minimize_window(COLOUR)))

    # The colour window closed by the user refuses nothing when the program ends.
    self.close_window(COLOUR)
    self.wait_on_program(self.colour_away)
    self.sigterm_checks('%s: SIGTERM with the colour window closed' % desktop)

  def reduced_picture_check(self, desktop, scale, ratio):
    # On the screen the compositor reduces the device-resolution picture: GNOME Shell 43 and
    # KWin 5.27 sample it bilinearly at the window's logical place, which at a fractional scale
    # can fall between device pixels (then every pixel on the screen is a mix of its
    # neighbours). The two candidates are drawn the same way at that place, the device picture
    # reduced and the ratio-1 picture enlarged, and a band of the screen's picture (logical 150
    # to 600 across, 90 to 195 down: below the panels, above where the colour window may lie)
    # lies nearer to the first. For a compositor that puts the window on whole device pixels
    # instead, the band is also taken there, at the nearest device pixel and one either side;
    # the best match is kept.
    size = '%.0fx%.0f' % (632 * scale, 476 * scale)
    band = '%.0fx%.0f+%.0f+%.0f' % (450 * scale, 105 * scale, 150 * scale, 90 * scale)
    ratio_1 = self.path('ratio-1.png')
    self.expected('counts', 128, -320, -240, 632, 476, ratio_1)
    ox, oy = picture_origin(self.windows().rect(MANDELBROT_SHORT))
    a, b = ox * scale, oy * scale
    x0, y0 = int(a), int(b)
    centre_phase = '%g,%g' % (a - x0, b - y0)

    def drawn(picture, enlargement, phase, out):  # the band of PICTURE as sampled on screen
      run('convert', picture, '-virtual-pixel', 'edge', '-interpolate', 'Bilinear', '-filter',
          'point', '-define', 'distort:viewport=%s+0+0' % size, '-distort', 'SRT',
          '0,0 %s 0 %s' % (enlargement, phase), '+repage', '-crop', band, '+repage', out)
    screen, screen_band = self.path('screen.png'), self.path('screen-band.png')
    self.screenshot(screen)
    near = far = None
    places = [(0, 0, centre_phase)] + [(dx, dy, '0,0') for dx, dy in (
        (0, 0), (-1, 0), (1, 0), (0, -1), (0, 1), (-1, -1), (1, 1), (-1, 1), (1, -1))]
    for dx, dy, phase in places:
      device_band = self.path('device-%s.png' % phase)
      ratio_1_band = self.path('ratio-1-%s.png' % phase)
      if not os.path.exists(device_band):
        drawn(self.path('expected.png'), '%g' % (scale / ratio), phase, device_band)
        drawn(ratio_1, fmt(scale), phase, ratio_1_band)
      run('convert', screen, '-crop', '%s+%d+%d' % (size, x0 + dx, y0 + dy), '+repage', '-crop',
          band, '+repage', screen_band)
      d = rmse(device_band, screen_band)
      if near is None or d < near:
        near, far = d, rmse(ratio_1_band, screen_band)
    self.info('%s scale %s: picture on screen (placed at device %g, %g): distance to the reduced '
              'device picture %g, to the enlarged ratio-1 picture %g'
              % (desktop, fmt(scale), a, b, near, far))
    self.check('%s, scale %s: on screen the reduced device-resolution picture, not an enlarged '
               'ratio-1 one' % (desktop, fmt(scale)), 'yes', 'yes' if near < far / 2 else 'no')

  def colour_recall_checks(self, desktop, scale, menu_window=MANDELBROT_SHORT, put_away=None):
    """The colour window, moved by the user and closed (or put away by PUT_AWAY, a name and a
    callable), is brought back by 色調整... (of the Mandelbrot window, or MENU_WINDOW) above both
    set windows, on X11 where the user left it and with the focus; a click in the Mandelbrot
    window afterwards takes the focus there."""
    m = MANDELBROT_SHORT
    put_away = put_away or ('close_window', lambda: self.close_window(COLOUR))
    before = self.windows().rect(COLOUR)
    to = (1100, 680) if before and before[:2] == (1180, 720) else (1180, 720)
    self.move_window(COLOUR, *to)
    place = None

    def colour_moved():
      nonlocal place
      place = self.windows().rect(COLOUR)
      return place is not None and place != before
    self.wait_on_program(colour_moved)
    place_text = ' '.join(fmt(v) for v in place) if place else ''
    self.info('%s scale %s: colour window moved to %s' % (desktop, fmt(scale), place_text))
    put_away[1]()
    self.wait_on_program(self.colour_away)
    listed = self.windows()
    self.check('%s: %s puts the colour window away' % (desktop, put_away[0]), '',
               '' if listed.colour_away() else str(listed.topmost(COLOUR)))

    def colour_back():  # mapped and laid out (a window just mapped may not have its size yet)
      w = self.windows().topmost(COLOUR)
      return w is not None and w.state == '-' and w.rect != (0, 0, 0, 0)
    for _ in range(3):
      point = self.windows().free_point(menu_window)
      if point is None:
        break
      # One series of input: the compositor offers no way to wait on a client's pop-up menu.
      if not self.send('move', *point, 'wait', 200, 'click', 'right', 'wait', 1000, 'key', 'down',
                       'key', 'return'):
        self.info('input refused: %s' % self.answer)
      if self.wait_on_program(colour_back):
        break
    listed = self.windows()
    for w in listed:
      self.info('after the colour menu: %s' % w)
    self.check('%s: 色調整... brings the colour window back' % desktop, '-',
               listed.field(COLOUR, 'state'))
    self.check('%s: ... above the Mandelbrot window' % desktop, 'yes', listed.above(COLOUR, m))
    self.check('%s: ... above the Julia window' % desktop, 'yes', listed.above(COLOUR, JULIA))
    self.check('%s: ... with its client area' % desktop, '255x74', listed.colour_client())
    # A Wayland client can neither place its windows nor activate one without a token. Qt 6.4
    # asks for that token from the window with the focus, which none has once the pop-up menu
    # has closed: there the program maps the window anew, and the compositor places it anew and
    # decides on its focus. With Qt 6.8 the program keeps the window mapped and has it activated
    # once a set window has the focus again: where the compositor grants that, the window comes
    # back where the user left it (a closed one is placed anew), with the focus; where it does
    # not (GNOME Shell 48 grants none for the serial Qt sends), the program maps it anew after a
    # second, and the compositor places and focuses it.
    kept_mapped = put_away[0] != 'close_window'
    x11 = listed.field(COLOUR, 'platform') == 'x11'
    if x11:
      self.check('%s: ... to its place' % desktop, place_text, listed.rect_text(COLOUR))
      self.check('%s: ... with the focus' % desktop, 'focus', listed.focus_text(COLOUR))
    elif self.token_activation():
      # a window mapped anew may get the focus after it is listed
      self.wait_on_program(partial(self.has_focus, COLOUR))
      listed = self.windows()
      if kept_mapped and self.activation_keeps_place:
        self.check('%s: ... to its place' % desktop, place_text, listed.rect_text(COLOUR))
      self.check('%s: ... with the focus' % desktop, 'focus', listed.focus_text(COLOUR))
    if not x11:
      self.info('%s: the colour window came back at %s (left at %s), focus: %s'
                % (desktop, listed.rect_text(COLOUR), place_text, listed.focus_text(COLOUR)))
    point = self.windows().free_point(m)
    if point:
      self.send('move', *point, 'click', 'left')
      self.wait_on_program(partial(self.has_focus, m))
      self.check('%s: a click in the Mandelbrot window then takes the focus there' % desktop,
                 'focus', self.windows().focus_text(m))
      self.check('%s: ... the colour window still above it' % desktop, 'yes',
                 self.windows().above(COLOUR, m))

  def sigterm_checks(self, what):
    """SIGTERM ends the program within 10 s, with status 0."""
    self.app.send_signal(signal.SIGTERM)
    ended = False
    for _ in range(100):
      if self.app.poll() is not None:
        ended = True
        break
      time.sleep(0.1)
    self.check('%s ends the program' % what, 'yes', 'yes' if ended else 'no')
    if ended:
      status = self.app.returncode
      self.app = None
      self.check('%s: ... with status 0' % what, 0, status if status >= 0 else 128 - status)

  # --- the run --------------------------------------------------------------------------------

  def main(self, body):
    """Runs BODY, then stops what was started and prints the summary line; the process's status
    is 0 when nothing failed, else 1. KEEP=FOLDER keeps the scratch folder (logs, screenshots)
    for a look after a failure."""
    def terminated(signum, _frame):
      raise SystemExit(128 + signum)
    signal.signal(signal.SIGTERM, terminated)
    status = 1
    try:
      if run('pkg-config', '--exists', 'Qt6Core').returncode != 0:
        raise GiveUp('pkg-config knows no Qt6Core')
      body()
    except GiveUp as e:
      print('FAIL ' + e.what, flush=True)
      if e.log and os.path.isfile(e.log):
        with open(e.log, errors='replace') as f:
          sys.stdout.write(f.read())
      self.failures += 1
    finally:
      self.before_stop()
      self.stop_started()
      if os.environ.get('KEEP'):
        shutil.copytree(self.work, os.environ['KEEP'], dirs_exist_ok=True, symlinks=True)
      shutil.rmtree(self.work, ignore_errors=True)
      print('%d passed, %d failed' % (self.passes, self.failures), flush=True)
      status = 0 if self.failures == 0 else 1
    sys.exit(status)


def first_glob(pattern):
  found = sorted(glob.glob(pattern))
  return found[0] if found else ''
