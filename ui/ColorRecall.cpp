#include "ui/ColorRecall.h"

ColorRecall::Platform ColorRecall::PlatformOf(bool wayland, int qtMajor, int qtMinor) {
  if (!wayland) return Platform::kX11;
  // From 6.8 the toolkit asks for the token from the surface of the window being activated,
  // with the serial of the user's last input; before, from the window with the focus, which the
  // closing menu leaves to none.
  const bool fromFocusWindow = qtMajor > 6 || (qtMajor == 6 && qtMinor >= 8);
  return fromFocusWindow ? Platform::kWaylandActivateFromSetWindow : Platform::kWaylandMapAnew;
}

void ColorRecall::MapAnew(bool visible, Actions& actions) {
  if (visible) actions.push_back(Action::kHide);
  actions.insert(actions.end(), {Action::kShow, Action::kRaise, Action::kActivate});
}

ColorRecall::Actions ColorRecall::Recall(const Window& now) {
  // A minimised tool window has no taskbar entry: this command is the way back to it.
  Actions actions{Action::kRestore};
  switch (platform) {
    case Platform::kX11:
      actions.insert(actions.end(), {Action::kShow, Action::kRaise, Action::kActivate,
                                     Action::kWatchExposure, Action::kCheckLater});
      shownSinceRecall = false;
      break;
    case Platform::kWaylandMapAnew:
      MapAnew(now.visible, actions);
      break;
    case Platform::kWaylandActivateFromSetWindow: {
      // A closed window is mapped first and then activated as one kept mapped.
      if (!now.visible) actions.push_back(Action::kShow);
      keptMapped = now.visible;
      focusedSinceRecall = false;
      activationAsked = false;
      watchingFocus = true;
      // The second counts from the recall, and again from the activation, which goes through
      // the compositor.
      if (now.focus == Focus::kSetWindow) {
        const Actions activation = ActivateFromSetWindow(true);
        actions.insert(actions.end(), activation.begin(), activation.end());
      } else {
        actions.push_back(Action::kRestartFallback);
      }
      break;
    }
  }
  return actions;
}

ColorRecall::Actions ColorRecall::ActivateFromSetWindow(bool visible) {
  if (activationAsked || !visible) return {};
  activationAsked = true;
  return {Action::kRestartFallback, Action::kRaise, Action::kActivate};
}

ColorRecall::Actions ColorRecall::FocusChanged(const Window& now) {
  if (platform != Platform::kWaylandActivateFromSetWindow || !watchingFocus) return {};
  if (now.focus == Focus::kColorWindow) {
    focusedSinceRecall = true;
    watchingFocus = false;
    return {};
  }
  // The pop-up menu held the focus; the set window whose menu was used has it back.
  if (now.focus == Focus::kSetWindow) return ActivateFromSetWindow(now.visible);
  return {};
}

ColorRecall::Actions ColorRecall::TimerRanOut(const Window& now) {
  Actions actions;
  switch (platform) {
    case Platform::kX11:
      // One the window manager showed meanwhile is the user's again: minimised by then, it
      // stays so.
      if (now.visible && !now.minimised && !shownSinceRecall && !now.exposed) {
        MapAnew(now.visible, actions);
      }
      break;
    case Platform::kWaylandMapAnew:
      break;
    case Platform::kWaylandActivateFromSetWindow:
      // The focus did not come back to a set window in time (the user went to another
      // program), or the compositor granted no activation.
      watchingFocus = false;
      if (!focusedSinceRecall && now.focus != Focus::kColorWindow && keptMapped && now.visible) {
        MapAnew(now.visible, actions);
      }
      break;
  }
  return actions;
}
