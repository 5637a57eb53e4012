#pragma once

#include <vector>

// The colour window's way back through 色調整...: events in (the command, focus changes, the
// window's exposure, a timer running out), what the window must do out. It knows no widget: the
// window hands in what it is now and carries the actions out in order. See docs/desktops.md.
//
//   X11: shown, raised and activated at once. A window manager may keep a utility window hidden
//     whatever is asked (KWin while another application is active), so one neither exposed nor
//     minimised nor closed a second later is mapped anew.
//   Wayland, activation token taken from the focused window (Qt 6.8 on): the window stays
//     mapped and is raised and activated once a set window has the focus again after the menu;
//     one kept mapped that still lacks the focus a second after that is mapped anew.
//   Wayland otherwise: mapped anew at once, the only way up without a token.
class ColorRecall {
 public:
  enum class Platform { kX11, kWaylandMapAnew, kWaylandActivateFromSetWindow };
  // The way back on this platform with this version of the toolkit at run time.
  static Platform PlatformOf(bool wayland, int qtMajor, int qtMinor);

  enum class Focus { kElsewhere, kColorWindow, kSetWindow };  // the application's focus window

  enum class Action {
    kRestore,  // leave the minimised state
    kHide,     // unmap
    kShow,     // map
    kRaise,
    kActivate,         // ask for the focus
    kWatchExposure,    // report the window's exposures from now on
    kCheckLater,       // a timer of its own, running out in a second
    kRestartFallback,  // (re)start the one fallback timer, running out in a second
  };
  using Actions = std::vector<Action>;

  // What the window is at the moment of an event.
  struct Window {
    bool visible = false;
    bool minimised = false;
    bool exposed = false;
    Focus focus = Focus::kElsewhere;
  };

  explicit ColorRecall(Platform where) : platform(where) {}

  Actions Recall(const Window& now);        // 色調整... of a set window
  Actions FocusChanged(const Window& now);  // now.focus is the new focus window
  void Exposed() { shownSinceRecall = true; }
  Actions TimerRanOut(const Window& now);  // a timer of kCheckLater or kRestartFallback

 private:
  Actions ActivateFromSetWindow(bool visible);
  static void MapAnew(bool visible, Actions& actions);

  Platform platform;
  bool shownSinceRecall = false;  // X11: exposed since the last recall
  // Wayland with activation: whether the window was mapped at the last recall, whether its
  // activation was asked for, whether it has had the focus since, and whether focus changes
  // still matter.
  bool keptMapped = false;
  bool activationAsked = false;
  bool focusedSinceRecall = false;
  bool watchingFocus = false;
};
