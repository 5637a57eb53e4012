/*
 * Plays scripted sequences of events into ColorRecall and compares the actions it asks for with
 * the expected ones, so no real window is needed. Scenarios() builds the table through Add(),
 * which repeats each sequence for every Qt minor version it is given, and the parameterised test
 * feeds one sequence to one fresh object. That object carries its state from step to step, so the
 * order of the steps is part of each case. A separate test pins which platform value follows from
 * the session type and the Qt version.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ui/ColorRecall.h"

namespace {

using Action = ColorRecall::Action;
using Actions = ColorRecall::Actions;
using Focus = ColorRecall::Focus;
using Window = ColorRecall::Window;

enum class Event { kRecall, kFocus, kExposed, kTimer };

// One event, the window as it is then, and what the window must do.
struct Step {
  Event event;
  // Not used for kExposed, because Exposed() takes no argument.
  Window now;
  // Order matters: the same actions in another order fail the comparison.
  Actions expected;
};

// A sequence of events on one platform with one version of Qt 6.
struct Scenario {
  // Ends up in the name of the test, so it must be unique and hold only letters, digits and
  // underscores.
  std::string name;
  bool wayland = false;
  int qtMinor = 0;
  std::vector<Step> steps;
};

// GoogleTest finds this by argument-dependent lookup and prints the name where it would otherwise
// dump the bytes of the struct.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// The switch has no default, so that a compiler can warn when an action is added without a name
// here; "?" is left for values outside the enumeration.
const char* NameOf(Action a) {
  switch (a) {
    case Action::kRestore:
      return "restore";
    case Action::kHide:
      return "hide";
    case Action::kShow:
      return "show";
    case Action::kRaise:
      return "raise";
    case Action::kActivate:
      return "activate";
    case Action::kWatchExposure:
      return "watch-exposure";
    case Action::kCheckLater:
      return "check-later";
    case Action::kRestartFallback:
      return "restart-fallback";
  }
  return "?";
}

// Turns a list into one readable string, so that a failure shows names: kMappedAnew gives "[hide
// show raise activate]" and an empty list gives "[]".
std::string Spelt(const Actions& actions) {
  std::string s;
  for (const Action a : actions) s += (s.empty() ? "" : " ") + std::string(NameOf(a));
  return "[" + s + "]";
}

// What the events see of the window.
constexpr Window kShown{true, false, false, Focus::kElsewhere};
constexpr Window kShownExposed{true, false, true, Focus::kElsewhere};
// A minimised window still counts as shown: the first flag is false only for the closed ones
// below.
constexpr Window kMinimised{true, true, false, Focus::kElsewhere};
constexpr Window kClosed{false, false, false, Focus::kElsewhere};
constexpr Window kSetWindowFocused{true, false, true, Focus::kSetWindow};
constexpr Window kFocused{true, false, true, Focus::kColorWindow};
constexpr Window kClosedSetWindowFocused{false, false, false, Focus::kSetWindow};

const Actions kNothing{};
// Hiding comes first, since showing a window that is already shown would not map it again.
const Actions kMappedAnew{Action::kHide, Action::kShow, Action::kRaise, Action::kActivate};
// The same list is expected for a shown, a minimised and a closed window: on X11 the decision is
// put off until the timer runs out, and rests on the window's state then and on exposures since
// the recall.
const Actions kX11Recall{Action::kRestore,  Action::kShow,          Action::kRaise,
                         Action::kActivate, Action::kWatchExposure, Action::kCheckLater};
// Restarting the fallback first gives an activation that comes late its own time to work before
// the timer looks at the window.
const Actions kActivation{Action::kRestartFallback, Action::kRaise, Action::kActivate};
// Neither raises nor activates yet: both wait until a set window has the focus, as in kActivation.
const Actions kKeptMapped{Action::kRestore, Action::kRestartFallback};

// The scenarios of one platform, each run with every given minor version of Qt 6.
void Add(std::vector<Scenario>& all, bool wayland, std::initializer_list<int> minors,
         const std::vector<std::pair<std::string, std::vector<Step>>>& scenarios) {
  // With minors {4, 8}, "X11_KeptHiddenIsMappedAnew" becomes two scenarios, ending in "_Qt6_4" and
  // "_Qt6_8"; the suffix keeps their names apart.
  for (const int minor : minors) {
    for (const auto& [name, steps] : scenarios) {
      all.push_back({name + "_Qt6_" + std::to_string(minor), wayland, minor, steps});
    }
  }
}

std::vector<Scenario> Scenarios() {
  std::vector<Scenario> all;
  // On X11 the Qt version must make no difference, so both versions share one set of expectations.
  Add(all, false, {4, 8},
      {
          {"X11_KeptHiddenIsMappedAnew",
           {{Event::kRecall, kShown, kX11Recall}, {Event::kTimer, kShown, kMappedAnew}}},
          {"X11_ExposedMeanwhileIsLeftAlone",
           {{Event::kRecall, kShown, kX11Recall},
            {Event::kExposed, kShownExposed, kNothing},
            {Event::kTimer, kShown, kNothing}}},
          {"X11_ExposedWhenLookedAtIsLeftAlone",
           {{Event::kRecall, kShown, kX11Recall}, {Event::kTimer, kShownExposed, kNothing}}},
          {"X11_MinimisedByTheUserStaysSo",
           {{Event::kRecall, kMinimised, kX11Recall}, {Event::kTimer, kMinimised, kNothing}}},
          {"X11_ClosedByTheUserStaysClosed",
           {{Event::kRecall, kClosed, kX11Recall}, {Event::kTimer, kClosed, kNothing}}},
          // An exposure before the command says nothing of the window since.
          {"X11_OnlyExposuresSinceTheRecallCount",
           {{Event::kExposed, kShownExposed, kNothing},
            {Event::kRecall, kShown, kX11Recall},
            {Event::kTimer, kShown, kMappedAnew}}},
          {"X11_FocusChangesAskNothing",
           {{Event::kRecall, kShown, kX11Recall},
            {Event::kFocus, kSetWindowFocused, kNothing},
            {Event::kFocus, kFocused, kNothing}}},
      });
  // Here the recall itself does all the work, and later focus changes and the timer must ask for
  // nothing. A closed window gets no hide, as there is nothing mapped to take away.
  Add(all, true, {4},
      {
          {"Wayland_MappedIsMappedAnewAtOnce",
           {{Event::kRecall,
             kMinimised,
             {Action::kRestore, Action::kHide, Action::kShow, Action::kRaise, Action::kActivate}},
            {Event::kFocus, kSetWindowFocused, kNothing},
            {Event::kTimer, kShown, kNothing}}},
          {"Wayland_ClosedIsMapped",
           {{Event::kRecall,
             kClosedSetWindowFocused,
             {Action::kRestore, Action::kShow, Action::kRaise, Action::kActivate}},
            {Event::kTimer, kShown, kNothing}}},
      });
  // The window stays mapped and is activated once a set window has the focus. If it still lacks
  // the focus when the timer runs out, it is mapped anew, unless it was closed at the recall or
  // has been closed since. Unlike on X11, an exposure does not count as success.
  Add(all, true, {8},
      {
          // The menu's pop-up held the focus; the set window has it back, once.
          {"WaylandToken_ActivatedWhenASetWindowHasTheFocusAgain",
           {{Event::kRecall, kMinimised, kKeptMapped},
            {Event::kFocus, kShown, kNothing},
            {Event::kFocus, kSetWindowFocused, kActivation},
            {Event::kFocus, kSetWindowFocused, kNothing},
            {Event::kFocus, kFocused, kNothing},
            {Event::kTimer, kFocused, kNothing}}},
          {"WaylandToken_ActivatedAtOnceWhereASetWindowHasTheFocus",
           {{Event::kRecall,
             kSetWindowFocused,
             {Action::kRestore, Action::kRestartFallback, Action::kRaise, Action::kActivate}},
            {Event::kFocus, kFocused, kNothing},
            {Event::kTimer, kSetWindowFocused, kNothing}}},
          {"WaylandToken_NoTokenGrantedIsMappedAnew",
           {{Event::kRecall, kShown, kKeptMapped},
            {Event::kFocus, kSetWindowFocused, kActivation},
            {Event::kTimer, kSetWindowFocused, kMappedAnew}}},
          {"WaylandToken_FocusNeverBackIsMappedAnew",
           {{Event::kRecall, kShown, kKeptMapped}, {Event::kTimer, kShown, kMappedAnew}}},
          // Its focus may arrive before the event that tells it.
          {"WaylandToken_FocusedWhenLookedAtIsLeftAlone",
           {{Event::kRecall, kShown, kKeptMapped}, {Event::kTimer, kFocused, kNothing}}},
          {"WaylandToken_ClosedMeanwhileStaysClosed",
           {{Event::kRecall, kShown, kKeptMapped},
            {Event::kFocus, kClosedSetWindowFocused, kNothing},
            {Event::kTimer, kClosed, kNothing}}},
          // A closed window is mapped, then activated as one kept mapped, but never mapped anew.
          {"WaylandToken_ClosedIsMappedThenActivated",
           {{Event::kRecall, kClosed, {Action::kRestore, Action::kShow, Action::kRestartFallback}},
            {Event::kFocus, kSetWindowFocused, kActivation},
            {Event::kTimer, kSetWindowFocused, kNothing}}},
          {"WaylandToken_FocusIsNoLongerWatchedOnceTheTimerRanOut",
           {{Event::kRecall, kShown, kKeptMapped},
            {Event::kTimer, kFocused, kNothing},
            {Event::kFocus, kSetWindowFocused, kNothing}}},
          {"WaylandToken_FocusIsNoLongerWatchedOnceTheWindowHadIt",
           {{Event::kRecall, kShown, kKeptMapped},
            {Event::kFocus, kFocused, kNothing},
            {Event::kFocus, kSetWindowFocused, kNothing},
            {Event::kTimer, kSetWindowFocused, kNothing}}},
          // Each command starts afresh: asked for again, and looked at again.
          {"WaylandToken_ANewRecallAsksAgain",
           {{Event::kRecall, kShown, kKeptMapped},
            {Event::kFocus, kSetWindowFocused, kActivation},
            {Event::kFocus, kFocused, kNothing},
            {Event::kRecall, kFocused, kKeptMapped},
            {Event::kFocus, kSetWindowFocused, kActivation},
            {Event::kTimer, kShown, kMappedAnew}}},
          {"WaylandToken_ExposuresChangeNothing",
           {{Event::kRecall, kShown, kKeptMapped},
            {Event::kExposed, kShownExposed, kNothing},
            {Event::kTimer, kShownExposed, kMappedAnew}}},
      });
  return all;
}

class ColorRecallTest : public testing::TestWithParam<Scenario> {};

TEST_P(ColorRecallTest, AsksForWhatBringsTheWindowBack) {
  const Scenario& s = GetParam();
  // One object serves the whole sequence, because later answers depend on what it remembers, such
  // as an exposure since the recall or an activation already asked for.
  ColorRecall recall(ColorRecall::PlatformOf(s.wayland, 6, s.qtMinor));
  for (std::size_t i = 0; i < s.steps.size(); ++i) {
    const Step& step = s.steps[i];
    // Stays empty for kExposed, whose steps therefore expect kNothing.
    Actions actions;
    switch (step.event) {
      case Event::kRecall:
        actions = recall.Recall(step.now);
        break;
      case Event::kFocus:
        actions = recall.FocusChanged(step.now);
        break;
      case Event::kExposed:
        recall.Exposed();
        break;
      case Event::kTimer:
        actions = recall.TimerRanOut(step.now);
        break;
    }
    // A mismatch does not end the test, so the remaining steps are still checked; the step number
    // counts from 0.
    EXPECT_EQ(Spelt(actions), Spelt(step.expected)) << "step " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, ColorRecallTest, testing::ValuesIn(Scenarios()),
                         [](const testing::TestParamInfo<Scenario>& param) {
                           // Replaces the default index in the test's name, so that one scenario
                           // can be picked with a filter.
                           return param.param.name;
                         });

// The cases lie around the boundary: 6.7 still maps anew and 6.8 activates. 6.10 fails if versions
// are compared as text or as decimals, and 7.0 fails if the minor version is compared without the
// major one, since 0 is less than 8.
TEST(ColorRecallPlatform, TheTokenComesFromTheFocusWindowFromQt68On) {
  using Platform = ColorRecall::Platform;
  const struct {
    bool wayland;
    int major, minor;
    Platform platform;
  } cases[] = {
      {false, 6, 4, Platform::kX11},
      {false, 6, 8, Platform::kX11},
      {true, 6, 4, Platform::kWaylandMapAnew},
      {true, 6, 7, Platform::kWaylandMapAnew},
      {true, 6, 8, Platform::kWaylandActivateFromSetWindow},
      {true, 6, 10, Platform::kWaylandActivateFromSetWindow},
      {true, 7, 0, Platform::kWaylandActivateFromSetWindow},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ColorRecall::PlatformOf(c.wayland, c.major, c.minor), c.platform)
        << c.wayland << " " << c.major << "." << c.minor;
  }
}

}  // namespace
