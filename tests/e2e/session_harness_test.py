#!/usr/bin/python3 -B
# The session tests' window list and geometry without a compositor: a fault here would have the
# session tests click where a window lies over the picture, mask the wrong part of a screenshot
# or read the stacking wrongly.
import unittest

from session_harness import (COLOUR, JULIA, MANDELBROT, MANDELBROT_SHORT, WindowList, panel_box,
                             parse_window)


def listed(*lines):
  return WindowList(parse_window(l) for l in lines)


class WindowListTest(unittest.TestCase):
  def test_lines_parse_into_windows_or_none(self):
    cases = [
        ('%s|10 20.5 632 476|wayland|focus|-' % MANDELBROT,
         (MANDELBROT, (10, 20.5, 632, 476), 'wayland', True, '-', '')),
        ('%s|1 2 255 74|x11|-|minimized|floating 255x74' % COLOUR,
         (COLOUR, (1, 2, 255, 74), 'x11', False, 'minimized', 'floating 255x74')),
    ]
    for line, (title, rect, platform, focus, state, placement) in cases:
      with self.subTest(line=line):
        w = parse_window(line)
        self.assertEqual((w.title, w.rect, w.platform, w.focus, w.state, w.placement),
                         (title, rect, platform, focus, state, placement))
        self.assertEqual(str(w), line)
    for bad in ('', 'a window', 'a|1 2 3|wayland|-|-', 'a|1 2 x 4|wayland|-|-'):
      with self.subTest(bad=bad):
        self.assertIsNone(parse_window(bad))

  def test_stacking_reads_the_topmost_window_of_a_title(self):
    windows = listed('%s|0 0 10 10|wayland|-|-' % JULIA, '%s|0 0 10 10|wayland|-|-' % COLOUR,
                     '%s|0 0 10 10|wayland|focus|-' % MANDELBROT,
                     '%s|5 5 10 10|wayland|-|-' % JULIA)
    self.assertEqual(windows.above(MANDELBROT_SHORT, COLOUR), 'yes')
    self.assertTrue(windows.above(COLOUR, MANDELBROT_SHORT).startswith('no ('))
    self.assertTrue(windows.above(COLOUR, JULIA).startswith('no ('))  # the later Julia counts
    self.assertEqual(windows.rect(JULIA), (5, 5, 10, 10))
    self.assertTrue(listed().above(COLOUR, JULIA).startswith('no'))
    self.assertTrue(windows.has_focus(MANDELBROT_SHORT))
    self.assertFalse(windows.has_focus('none such'))

  def test_free_point_avoids_only_the_windows_above(self):
    windows = listed('%s|0 0 632 476|wayland|-|-' % JULIA,  # below: covers nothing
                     '%s|0 0 632 476|wayland|focus|-' % MANDELBROT,
                     '%s|100 100 300 100|wayland|-|-' % COLOUR)
    self.assertEqual(windows.free_point(MANDELBROT_SHORT), (420, 120))
    covered = listed('%s|0 0 632 476|wayland|-|-' % MANDELBROT,
                     '%s|0 0 800 600|wayland|-|-' % COLOUR)
    self.assertIsNone(covered.free_point(MANDELBROT_SHORT))

  def test_masks_cover_the_panels_and_the_windows_above_with_a_margin(self):
    windows = listed('%s|0 0 632 476|wayland|-|-' % MANDELBROT,
                     '%s|100 100 300 100|wayland|-|-' % COLOUR)
    self.assertEqual(windows.masks_over(MANDELBROT_SHORT, 2), ['30,30 227,163', '120,120 880,480'])
    self.assertEqual(panel_box(1.5), '22,22 170,122')

  def test_colour_client_area_less_the_toolkits_frame(self):
    windows = listed('%s|0 0 654 525|wayland|-|-' % MANDELBROT,
                     '%s|0 0 277 123|wayland|-|-' % COLOUR)
    self.assertEqual(windows.colour_client(), '255x74')

  def test_three_windows_each_with_a_size(self):
    lines = ['%s|0 0 632 476|wayland|-|-' % MANDELBROT, '%s|0 0 320 240|wayland|-|-' % JULIA,
             '%s|0 0 255 74|wayland|-|-' % COLOUR]
    self.assertTrue(listed(*lines).three_windows())
    self.assertFalse(listed(*lines[:2]).three_windows())
    self.assertFalse(listed(*lines[:2], '%s|0 0 0 0|wayland|-|-' % COLOUR).three_windows())


if __name__ == '__main__':
  unittest.main()
