#!/usr/bin/python3 -B
# End-to-end test in a sway session: the real sway (headless, software rendering, with
# XWayland) on a 2880 x 1800 output at the given scale, the program started as sway starts its
# programs (both DISPLAY and WAYLAND_DISPLAY, XDG_SESSION_TYPE=wayland, XDG_CURRENT_DESKTOP=sway,
# no QT_QPA_PLATFORM). Windows, focus and tiling from `swaymsg -t get_tree`, screenshots with
# grim, keys through the virtual-keyboard protocol (wtype), the clipboard through wl-paste.
#   sway_test.py path/to/mandelscan path/to/expected_picture SCALE [x11]
# With x11 the program runs on XWayland instead (QT_QPA_PLATFORM=xcb): sway focuses each window
# as it maps it and only marks a window urgent when a client asks to activate it.
# sway refuses to run as root: run as root, the test runs it as the user mandelscan-test (made
# when missing), in a mount namespace with a /tmp of its own, so that its XWayland, which takes
# the first display number free there, cannot take one another X server is about to use.
import json
import os
import re
import shutil
import subprocess
import sys
import time

from session_harness import (COLOUR, JULIA, MANDELBROT_SHORT, GiveUp, Session, Window,
                             WindowList, fmt, image_size, mean_count, panel_box,
                             pixels_differing, rmse, run, size_text)

USER = 'mandelscan-test'
OUTPUT = '2880x1800'


def in_namespace(work, command):
  """Run as root inside the new mount namespace: a fresh /tmp that still holds WORK at its
  path, then COMMAND (which drops to the user)."""
  fresh = os.path.join(work, 'tmp')
  os.mkdir(fresh)
  subprocess.run(['mount', '-t', 'tmpfs', '-o', 'mode=1777', 'tmpfs', fresh], check=True)
  # Where the root is no mount point the namespace keeps the propagation it inherits: a tmpfs
  # shared with the namespace outside would show there, and could not be moved.
  with open('/proc/self/mountinfo') as f:
    for line in f:
      fields = line.split(' - ')[0].split()
      if fields[4] == fresh and any(o.startswith('shared:') for o in fields[6:]):
        subprocess.run(['umount', fresh], check=False)
        sys.exit('sway_test.py: the root / is no mount point and the mount holding /tmp is '
                 'shared with the parent namespace: a private /tmp for sway cannot be made here '
                 '(make the root a mount point, e.g. mount --bind DIR DIR before chroot DIR)')
  inner = os.path.join(fresh, os.path.relpath(work, '/tmp'))
  os.makedirs(inner)
  os.makedirs(os.path.join(fresh, '.X11-unix'))
  os.chmod(os.path.join(fresh, '.X11-unix'), 0o1777)
  subprocess.run(['mount', '--bind', work, inner], check=True)
  subprocess.run(['mount', '--move', fresh, '/tmp'], check=True)
  os.execvp(command[0], command)


class Sway(Session):
  def __init__(self, binary, expected_picture, scale, mode):
    super().__init__()
    self.binary, self.expected_picture = binary, expected_picture
    self.scale, self.mode = float(scale), mode
    self.as_user = []

  # --- what the checks need ---------------------------------------------------------------------

  def tree(self):
    r = run('swaymsg', '-t', 'get_tree')
    try:
      return json.loads(r.stdout)
    except ValueError:
      return {}

  def windows(self):
    """The program's windows, tiled ones first (sway keeps floating windows above them), then
    the floating ones, each with its placement ("tiled WxH" or "floating WxH"). sway centres a
    surface smaller than its tile within it; a native window fills its tile."""
    rows = {'tiled': [], 'floating': []}
    pid = self.app.pid

    def walk(node, floating):
      if node.get('pid') == pid:
        r, w, g = node['rect'], node['window_rect'], node['geometry']
        if node['shell'] == 'xdg_shell':
          # A native window is given its tile (or its floating size) and fills it; the geometry
          # sway reports may still be the first one the window had.
          g = w
        kind = 'floating' if floating else 'tiled'
        rows[kind].append(Window(
            node.get('name') or '', r['x'] + w['x'] + max(0, (w['width'] - g['width']) / 2),
            r['y'] + w['y'] + max(0, (w['height'] - g['height']) / 2), g['width'], g['height'],
            'wayland' if node['shell'] == 'xdg_shell' else 'x11', bool(node['focused']), '-',
            '%s %dx%d' % (kind, w['width'], w['height'])))
      for child in node.get('nodes', []):
        walk(child, floating)
      for child in node.get('floating_nodes', []):
        walk(child, True)
    walk(self.tree(), False)
    return WindowList(rows['tiled'] + rows['floating'])

  def screenshot(self, path):
    with open(self.path('grim.log'), 'wb') as log:
      return subprocess.run(['grim', '-o', 'HEADLESS-1', path], stderr=log,
                            env=dict(os.environ, WAYLAND_DISPLAY=self.socket)).returncode == 0

  def key_ctrl_c(self):
    subprocess.run(['wtype', '-M', 'ctrl', 'c', '-m', 'ctrl'],
                   env=dict(os.environ, WAYLAND_DISPLAY=self.socket), check=False)

  def device(self, v, r):
    """V at ratio R rounded to the nearest pixel, halves away from zero."""
    v *= r
    return -int(-v + 0.5) if v < 0 else int(v + 0.5)

  def expected_at(self, ratio, out, w=None, h=None):
    """The picture a surface of W x H (the Mandelbrot window's unless given) shows at the
    default view at RATIO: client pixel (X, Y) shows ((X - 320) / 128, (Y - 240) / 128). At a
    fractional ratio the window's device size is its logical size times the ratio rounded to
    the nearest pixel (halves up), and its picture lies between two levels: the painter's
    stretched one."""
    d = self.device
    self.expected('paint' if ratio != int(ratio) else 'counts', d(128, ratio), d(-320, ratio),
                  d(-240, ratio), d(w or self.mw, ratio), d(h or self.mh, ratio), out)

  # --- the session ------------------------------------------------------------------------------

  def start_sway(self):
    self.session_folders()
    work, home = self.work, os.environ['HOME']
    if os.geteuid() == 0:
      if run('id', USER).returncode != 0 and run('useradd', '-m', USER).returncode != 0:
        raise GiveUp('cannot make the user %s' % USER)
      self.as_user = ['setpriv', '--reuid=' + USER, '--regid=' + USER, '--init-groups']
      os.chmod(work, 0o711)
      for folder in ('XDG_RUNTIME_DIR', 'HOME', 'XDG_CONFIG_HOME'):
        shutil.chown(os.environ[folder], USER, run('id', '-gn', USER).stdout.strip())
      # The build may lie where that user cannot reach it.
      if run(*self.as_user, 'test', '-x', self.binary).returncode != 0:
        copy = self.path('mandelscan')
        shutil.copyfile(self.binary, copy)
        os.chmod(copy, 0o755)
        self.binary = copy
    env_file = os.path.join(home, 'session.env')
    with open(self.path('sway.config'), 'w') as f:
      f.write('output HEADLESS-1 resolution %s scale %s\nxwayland enable\n'
              'exec env >%s.part && mv %s.part %s\n' % (OUTPUT, fmt(self.scale), env_file,
                                                       env_file, env_file))
    environment = ['env', '-i', 'PATH=/usr/bin:/bin', 'HOME=' + home,
                   'XDG_RUNTIME_DIR=' + os.environ['XDG_RUNTIME_DIR'],
                   'XDG_CONFIG_HOME=' + os.environ['XDG_CONFIG_HOME'], 'XDG_SESSION_TYPE=wayland',
                   'XDG_CURRENT_DESKTOP=sway', 'WLR_BACKENDS=headless', 'WLR_RENDERER=pixman',
                   'WLR_LIBINPUT_NO_DEVICES=1']
    sway = environment + ['sway', '-c', self.path('sway.config')]
    if os.geteuid() == 0:
      if not work.startswith('/tmp/'):
        raise GiveUp('the scratch folder %s does not lie in /tmp' % work)
      # unshare's private propagation remounts /, which fails where the root is a plain folder
      # (a chroot without a bind mount of its own): there the namespace keeps the propagation
      # it inherits, and the namespace's own start checks that its tmpfs is not shared.
      propagation = 'private' if run('mountpoint', '-q', '/').returncode == 0 else 'unchanged'
      sway = (['unshare', '-m', '--propagation', propagation, sys.executable, '-B',
               os.path.abspath(__file__), '--in-namespace', work, '--'] + self.as_user + sway)
    process = self.start(sway, 'sway.log')
    # A sway that cannot start (or a namespace that cannot be made) ends at once: so does the
    # wait.
    self.wait_for(300, lambda: os.path.exists(env_file) and os.path.getsize(env_file) > 0 or
                  process.poll() is not None)
    if not (os.path.exists(env_file) and os.path.getsize(env_file) > 0):
      raise GiveUp('sway did not start', self.path('sway.log'))
    with open(env_file, errors='replace') as f:
      self.session_environment = f.read().splitlines()
    values = dict(line.split('=', 1) for line in self.session_environment if '=' in line)
    self.socket = values.get('WAYLAND_DISPLAY', '')
    os.environ['SWAYSOCK'] = values.get('SWAYSOCK', '')
    os.environ['DISPLAY'] = values.get('DISPLAY', '')
    os.environ.pop('XAUTHORITY', None)
    version = (run('sway', '--version').stdout.split() + ['', '', ''])[2]
    self.info('sway %s, output %s at scale %s, Wayland %s, XWayland %s'
              % (version, OUTPUT, fmt(self.scale), self.socket, os.environ['DISPLAY']))
    # A keyboard for the whole session: without one the seat has none, and a client binds the
    # one a key's sender makes only after its keys have gone.
    self.start(['wtype', '-s', '100000000'], 'keyboard.log',
               env=dict(os.environ, WAYLAND_DISPLAY=self.socket))

  def test(self):
    self.start_sway()
    mode, scale = self.mode, self.scale
    desktop = 'sway (%s)' % mode
    started = time.monotonic()
    # Exactly the environment sway gives the programs it starts.
    environment = list(self.session_environment)
    if mode == 'x11':
      environment.append('QT_QPA_PLATFORM=xcb')
    # Qt's Wayland plugin never destroys the clipboard's data source at exit, and with it the
    # copied picture: under the leak checker that would turn every clean exit into status 134.
    asan = os.environ.get('ASAN_OPTIONS')
    environment.append('ASAN_OPTIONS=' + ':'.join(filter(None, [asan, 'detect_leaks=0'])))
    self.start_program(self.as_user + ['env', '-i'] + environment + [self.binary], None)
    self.wait_three_windows()
    # Placed and focused: the list stays the same for a second (on X11 the program may map its
    # main window anew a second after start, when sway focused another window). The list stays
    # as it settled until the colour window is closed below: one read serves.
    listed = self.settle(polls=80, interval=0.25, same_needed=4)
    for w in listed:
      self.info('window %s' % w)
    self.check('program running', 0, 0 if self.program_running() else 1)

    m = MANDELBROT_SHORT
    platform = listed.field(m, 'platform')
    self.check('%s, scale %s: platform' % (desktop, fmt(scale)),
               'x11' if mode == 'x11' else 'wayland', platform)
    focus_at_start = listed.focus_text(m)
    self.check('%s, scale %s: focus at start in the Mandelbrot window' % (desktop, fmt(scale)),
               'focus', focus_at_start)
    self.check('%s: colour window above the Mandelbrot window' % desktop, 'yes',
               listed.above(COLOUR, m))
    self.check('%s: colour window floats at its size' % desktop, 'floating 255x74',
               listed.field(COLOUR, 'placement'))

    mx, my, mw, mh = listed.rect(m)
    self.mw, self.mh = mw, mh
    ratio = self.native_ratio(scale)
    if mode == 'x11':
      ratio = 1.0  # sway's XWayland gives its clients ratio 1 and enlarges them
    expected = self.path('expected.png')
    self.expected_at(ratio, expected)

    # Ctrl+C before any click copies the whole Mandelbrot picture at the window's ratio.
    copied_png = self.path('copied.png')
    if os.path.exists(copied_png):
      os.remove(copied_png)
    copied, pasted = '', False
    for _ in range(3):
      self.key_ctrl_c()
      pasted, copied = self.clipboard(copied_png)
      if pasted:
        break
    # sway's XWayland reports a surface smaller than its tile at the size the client asked for,
    # and sway resizes a tiled window as the next one maps: on X11 the copy is judged at its own
    # size.
    judged = None

    def judged_at_copy():
      nonlocal judged
      if mode != 'x11':
        return
      size = image_size(copied_png)
      if size is None or size == judged:
        return
      judged = size
      self.expected_at(1, expected, *size)
    if pasted:
      judged_at_copy()
    deadline = time.monotonic() + 60
    while pasted and time.monotonic() < deadline:  # the view may still be coming
      if pixels_differing(expected, copied_png) == '0':
        break
      time.sleep(0.3)
      self.key_ctrl_c()
      ok, copied = self.clipboard(copied_png)
      if ok:
        judged_at_copy()
    self.info('%s scale %s: copied picture %s, complete after %.2f s'
              % (desktop, fmt(scale), copied, time.monotonic() - started))
    d = self.device
    if mode == 'wayland':
      self.check('%s, scale %s: Ctrl+C at start copies the picture at ratio %s'
                 % (desktop, fmt(scale), fmt(ratio)), '%dx%d' % (d(mw, ratio), d(mh, ratio)),
                 copied)
    self.check('%s, scale %s: Ctrl+C at start copies the whole Mandelbrot picture (pixels '
               'differing)' % (desktop, fmt(scale)), 0,
               pixels_differing(expected, copied_png)
               if os.path.exists(copied_png) and os.path.getsize(copied_png) else 'nothing copied')

    # masks: the read-out panels and, with a margin for its title bar and border, the colour
    # window wherever it lies over the surface; in the picture's device pixels at the screen's
    # scale.
    cx, cy, cw, ch = listed.rect(COLOUR)
    x, y = cx - mx - 30, cy - my - 30
    boxes = [panel_box(scale), '%d,%d %d,%d' % (int(x * scale), int(y * scale),
                                                int((x + cw + 60) * scale),
                                                int((y + ch + 60) * scale))]
    screen = self.path('screen.png')
    if not self.screenshot(screen):
      raise GiveUp('no screenshot', self.path('grim.log'))
    self.info('screenshot %s' % size_text(image_size(screen)))
    # Where a fractional logical position falls between device pixels, sway rounds it its own
    # way: the surface is looked for a device pixel either side.
    x0, y0 = int('%.0f' % (mx * scale)), int('%.0f' % (my * scale))

    # sway places a native surface at its logical box times the scale, each edge rounded to the
    # nearest device pixel; where that box is a row or column short of the client's buffer (the
    # rounded device size) it reduces the buffer linearly into it.
    def r(v):
      return int(v * scale + 0.5)
    sx, sy, dw, dh = r(mx), r(my), r(mx + mw) - r(mx), r(my + mh) - r(my)
    bw, bh = d(mw, ratio), d(mh, ratio)
    if (mode == 'wayland' and scale == ratio and dw <= bw and dh <= bh and (dw < bw or dh < bh)
        and bw - dw <= 1 and bh - dh <= 1):
      shares = self.between_share(screen, sx, sy, dw, dh, expected, boxes)
      (exact, agreeing), (between, elsewhere) = shares
      self.info('%s scale %s: surface %gx%g at %g,%g, buffer %dx%d reduced by sway to %dx%d at '
                '%d,%d; picture pixels on screen equal to the expected ones where the blended ones '
                'agree: %d/%d, between them elsewhere: %d/%d'
                % (desktop, fmt(scale), mw, mh, mx, my, bw, bh, dw, dh, sx, sy, exact, agreeing,
                   between, elsewhere))
      self.check("%s, scale %s: the window's whole content is the expected picture as sway "
                 'reduces it' % (desktop, fmt(scale)), 'yes',
                 'yes' if exact == agreeing > 0 and between == elsewhere else
                 'no: %d/%d %d/%d' % (exact, agreeing, between, elsewhere))
    elif mode == 'wayland' and scale == ratio:
      best = None
      for dx in (0, -1, 1):
        for dy in (0, -1, 1):
          share = self.equal_share(screen, x0 + dx, y0 + dy, expected, boxes)
          if best is None or share[0] > best[0]:
            best = share
      self.info('%s scale %s: surface %gx%g at %g,%g, picture pixels on screen equal to the '
                'expected ones: %d/%d' % ((desktop, fmt(scale), mw, mh, mx, my) + best))
      self.check("%s, scale %s: the window's whole content is the expected picture"
                 % (desktop, fmt(scale)), 'yes',
                 'yes' if best[0] == best[1] else 'no: %d/%d' % best)
    elif mode == 'x11':
      # sway enlarges an X11 client's picture by the output's scale, nearest pixel at scale 2.
      band = '450x105+150+90'
      ratio_1, ratio_1_band = self.path('ratio-1.png'), self.path('ratio-1-band.png')
      screen_band = self.path('screen-band.png')
      self.expected_at(1, ratio_1)
      run('convert', ratio_1, '-crop', band, '+repage', ratio_1_band)
      size = '%dx%d' % (mw * scale, mh * scale)
      run('convert', screen, '-crop', '%s+%d+%d' % (size, x0, y0), '+repage', '-sample',
          '%gx%g!' % (mw, mh), '-crop', band, '+repage', screen_band)
      self.info('%s scale %s: surface %gx%g at %g,%g; on screen, sampled back at logical '
                'resolution, band pixels differing from the ratio-1 picture: %s'
                % (desktop, fmt(scale), mw, mh, mx, my,
                   pixels_differing(ratio_1_band, screen_band)))
    else:
      self.reduced_sway_checks(desktop, screen, x0, y0, listed)
    self.info('figures: scale %s, platform %s, ratio %s, Mandelbrot surface %gx%g in %s, Julia '
              '%s|%s, colour %s|%s, focus at start: %s'
              % (fmt(scale), platform, fmt(ratio), mw, mh, listed.field(m, 'placement'),
                 listed.rect_text(JULIA), listed.field(JULIA, 'placement'),
                 listed.rect_text(COLOUR), listed.field(COLOUR, 'placement'), focus_at_start))

    # The colour window closed through sway refuses nothing when the program ends.
    ids = []

    def find(node):
      if node.get('pid') == self.app.pid and node.get('name') == COLOUR:
        ids.append(node['id'])
      for child in node.get('nodes', []) + node.get('floating_nodes', []):
        find(child)
    find(self.tree())
    for colour_id in ids:
      run('swaymsg', '[con_id=%d] kill' % colour_id)
    self.wait_on_program(self.colour_away)
    listed = self.windows()
    self.check("%s: sway's close hides the colour window" % desktop, '',
               '' if listed.colour_away() else str(listed.topmost(COLOUR)))
    self.sigterm_checks('%s: SIGTERM' % desktop)

  def reduced_sway_checks(self, desktop, screen, x0, y0, listed):
    # sway reduces the client's picture to the output's scale. Compared back at logical
    # resolution, a band below the panels (logical 150 to 600 across, 90 to 195 down) lies
    # nearer to the picture at ratio 2 than to the one at ratio 1 when the client drew at device
    # resolution; an enlarged ratio-1 picture lies about equally far from both. sway filters
    # linearly, and so do the reductions here: through a box filter the two distances differ
    # too little to tell.
    scale, mw, mh = self.scale, self.mw, self.mh
    mx, my = listed.rect(MANDELBROT_SHORT)[:2]
    band = '450x105+150+90'
    ratio_1, reduced = self.path('ratio-1.png'), self.path('reduced.png')
    ratio_1_band, screen_band = self.path('ratio-1-band.png'), self.path('screen-band.png')
    logical, best = self.path('screen-logical.png'), self.path('screen-best.png')
    self.expected_at(1, ratio_1)
    run('convert', self.path('expected.png'), '-filter', 'Triangle', '-resize',
        '%gx%g!' % (mw, mh), '-crop', band, '+repage', reduced)
    run('convert', ratio_1, '-crop', band, '+repage', ratio_1_band)
    size = '%dx%d' % (mw * scale, mh * scale)
    near = far = None
    for dx in (0, -1, 1):
      for dy in (0, -1, 1):
        run('convert', screen, '-crop', '%s+%d+%d' % (size, x0 + dx, y0 + dy), '+repage',
            '-filter', 'Triangle', '-resize', '%gx%g!' % (mw, mh), logical)
        run('convert', logical, '-crop', band, '+repage', screen_band)
        d = rmse(reduced, screen_band)
        if near is None or d < near:
          near, far = d, rmse(ratio_1_band, screen_band)
          shutil.copyfile(logical, best)
    # The window's background (the palette's window colour) nowhere in the picture's place, the
    # colour window's place left out.
    cx, cy, cw, ch = (int(v) for v in listed.rect(COLOUR))
    left, top = int(mx), int(my)
    background = mean_count(best, '-fill', 'magenta', '-draw', 'rectangle %d,%d %d,%d' % (
        cx - left - 30, cy - top - 30, cx + cw - left + 30, cy + ch - top + 30),
        '-fill', 'black', '+opaque', '#efefef', '-fill', 'white', '-opaque', '#efefef')
    self.info('%s scale %s: surface %gx%g at %g,%g; on screen, at logical resolution: distance '
              'to the ratio-2 picture %g, to the ratio-1 picture %g; background pixels %d'
              % (desktop, fmt(scale), mw, mh, mx, my, near, far, background))
    self.check('%s, scale %s: on screen the reduced device-resolution picture, not an enlarged '
               'ratio-1 one' % (desktop, fmt(scale)), 'yes', 'yes' if near < far / 2 else 'no')
    self.check('%s, scale %s: the picture fills the window (background pixels)'
               % (desktop, fmt(scale)), 0, background)

  def between_share(self, screen_png, x0, y0, w, h, expected_png, boxes):
    """The screen's W x H box at X0, Y0 against the expected picture of one more column (when W
    is one short) or row (when H is): screen pixel (i, j) is a blend of the expected pixels
    from (i, j) to (i + 1, j + 1) along the axes reduced, and equals (i, j) exactly where those
    agree. ((exact, agreeing), (between, elsewhere)), masked pixels left out."""
    screen_ppm, expected_ppm = self.path('between-screen.ppm'), self.path('between-expected.ppm')
    run('convert', screen_png, '-alpha', 'off', '-depth', '8', screen_ppm)
    run('convert', expected_png, '-alpha', 'off', '-depth', '8', expected_ppm)

    def load(path):
      with open(path, 'rb') as f:
        data = f.read()
      head = re.match(rb'P6\s+(\d+)\s+(\d+)\s+255\s', data)
      return int(head[1]), int(head[2]), data[head.end():]
    screen_w, _, screen = load(screen_ppm)
    ew, eh, expected = load(expected_ppm)
    masks = [tuple(map(int, b.replace(' ', ',').split(','))) for b in boxes]

    def row_of(j, a):  # expected row j from column a on, w pixels, the last one repeated past
      start = 3 * (min(j, eh - 1) * ew + a)  # the edge
      part = expected[start:start + 3 * min(w, ew - a)]
      return part + part[-3:] * (w - len(part) // 3)
    exact = agreeing = between = total = 0
    for j in range(h):
      start = 3 * ((y0 + j) * screen_w + x0)
      line = screen[start:start + 3 * w]
      near = [row_of(j + b, a) for b in range(eh - h + 1) for a in range(ew - w + 1)]
      shown = bytearray(b'\1') * w
      for left, top, right, bottom in masks:
        if top <= j <= bottom:
          cut = shown[max(left, 0):max(right + 1, 0)]
          shown[max(left, 0):max(right + 1, 0)] = bytes(len(cut))
      for i in (i for i in range(w) if shown[i]):
        total += 1
        k = 3 * i
        pixel = line[k:k + 3]
        values = [n[k:k + 3] for n in near]
        if values.count(values[0]) == len(values):
          agreeing += 1
          exact += pixel == values[0]
        elif all(min(v[c] for v in values) <= pixel[c] <= max(v[c] for v in values)
                 for c in range(3)):
          between += 1
    return (exact, agreeing), (between, total - agreeing)


if __name__ == '__main__':
  if len(sys.argv) > 3 and sys.argv[1] == '--in-namespace' and sys.argv[3] == '--':
    in_namespace(sys.argv[2], sys.argv[4:])
  if len(sys.argv) < 4:
    sys.exit('usage: sway_test.py path/to/mandelscan path/to/expected_picture SCALE [x11]')
  fixture = Sway(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else
                 'wayland')
  fixture.main(fixture.test)
