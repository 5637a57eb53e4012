#include "app/Application.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <new>
#include <vector>

#include "ui/Placement.h"

TApplication* Application = nullptr;

namespace {

// Calls Ready once every watched window is exposed, or after kLongestWait at the latest: a window
// the window manager never shows (another workspace, say) must not hold the start up for good.
class UntilAllExposed : public QObject {
 public:
  UntilAllExposed(QObject* parent, const std::vector<QWindow*>& windows)
      : QObject(parent), watched(windows.begin(), windows.end()) {
    for (QWindow* w : windows) w->installEventFilter(this);
    QTimer::singleShot(kLongestWait, this, [this] { Finish(); });
  }

  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Expose && AllExposed(object)) Finish();
    return QObject::eventFilter(object, event);
  }

 protected:
  virtual void Ready() = 0;

 private:
  static constexpr int kLongestWait = 3000;  // [ms]
  std::vector<QPointer<QWindow>> watched;    // a window destroyed meanwhile is no longer waited for
  bool finished = false;

  // The window whose expose event this is counts as exposed.
  bool AllExposed(QObject* exposedNow) const {
    for (const QPointer<QWindow>& w : watched)
      if (w != nullptr && w != exposedNow && !w->isExposed()) return false;
    return true;
  }

  void Finish() {
    if (finished) return;
    finished = true;
    for (const QPointer<QWindow>& w : watched)
      if (w != nullptr) w->removeEventFilter(this);
    Ready();
  }
};

// Holds back the main window's first picture until every other window is on the screen. A
// Wayland compositor focuses each window as it maps it, and a client cannot take the focus back
// without the user's input: so the main window maps last and gets the focus, above the windows
// mapped before it, with the windows that are its children still above it.
class MainWindowMapsLast : public UntilAllExposed {
 public:
  MainWindowMapsLast(QWidget* main, const std::vector<QWindow*>& others)
      : UntilAllExposed(main, others), mainWindow(main) {
    mainWindow->setUpdatesEnabled(false);
  }

 protected:
  void Ready() override {
    mainWindow->setUpdatesEnabled(true);
    mainWindow->update();
    deleteLater();
  }

 private:
  QWidget* mainWindow;
};

// Gives an X11 main window the keyboard focus once every window shown at start is on the
// screen. A window manager may focus each window as it maps it, and the windows map in the order
// it handles them: an activation asked for before the last one is mapped can be undone by it.
// Where the window manager ignores activation requests and focuses the window it mapped last
// (sway marks the window urgent instead, weston does nothing), another of the program's windows
// holds the focus a moment later: the main window is then mapped anew, and such a window manager
// gives the new window the focus. Input from the user in the meantime ends the wait: the focus is
// then the user's.
class StartupActivation : public UntilAllExposed {
 public:
  StartupActivation(QWidget* main, const std::vector<QWindow*>& windows)
      : UntilAllExposed(main, windows), mainWindow(main) {
    qApp->installEventFilter(this);
  }

  bool eventFilter(QObject* object, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::KeyPress:
      case QEvent::Wheel:
        if (!userActed) deleteLater();  // the focus is the user's now
        userActed = true;
        break;
      default:
        break;
    }
    return UntilAllExposed::eventFilter(object, event);
  }

 protected:
  void Ready() override {
    if (userActed) return;
    mainWindow->activateWindow();
    QTimer::singleShot(kActivationWait, this, [this] {
      const QWindow* focus = QGuiApplication::focusWindow();
      if (!userActed && !mainWindow->isActiveWindow() && focus != nullptr &&
          mainWindow->isVisible()) {
        mainWindow->hide();
        mainWindow->show();
        mainWindow->activateWindow();
      }
      deleteLater();
    });
  }

 private:
  static constexpr int kActivationWait = 1000;  // [ms] for the window manager to act on the request
  QWidget* mainWindow;
  bool userActed = false;
};

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  Application = this;
  setApplicationName(QStringLiteral("mandelscan"));
  // Only the main window's close ends the program; the others merely hide.
  setQuitOnLastWindowClosed(false);
}

TApplication::~TApplication() {
  ReleaseForms();
  if (Application == this) Application = nullptr;
}

void TApplication::ReleaseForms() {
  for (auto it = forms.rbegin(); it != forms.rend(); ++it) delete it->data();
  forms.clear();
  mainForm = nullptr;
}

bool TApplication::eventFilter(QObject* watched, QEvent* event) {
  if (watched == mainForm && event->type() == QEvent::Close) quit();
  return QApplication::eventFilter(watched, event);
}

void TApplication::Initialize() {}

void TApplication::Run() {
  if (mainForm != nullptr) {
    if (!mainForm->isVisible()) mainForm->show();
    std::vector<QWindow*> others;
    for (const auto& form : forms) {
      if (form && form.data() != mainForm && form->isVisible() && form->windowHandle())
        others.push_back(form->windowHandle());
    }
    // The keyboard focus starts in the main window whatever order the window manager maps the
    // windows in, so that its shortcuts (Ctrl+C) act on it.
    if (OnWayland()) {
      if (!others.empty()) new MainWindowMapsLast(mainForm, others);
      mainForm->activateWindow();
    } else {
      std::vector<QWindow*> all = others;
      if (QWindow* handle = mainForm->windowHandle()) all.push_back(handle);
      new StartupActivation(mainForm, all);
    }
  }
  exec();
}

void TApplication::ShowException(const Exception& e) {
  QMessageBox::critical(nullptr, applicationName(), QString::fromStdString(e.Message()));
}

void TApplication::ShowOutOfMemory(const Exception&) {
  // Written from fixed text with no allocation: memory is short just now.
  using Clock = std::chrono::steady_clock;
  static Clock::time_point lastReport;
  static long unreported = 0;
  constexpr std::chrono::seconds kQuiet(5);
  const Clock::time_point now = Clock::now();
  if (lastReport != Clock::time_point() && now - lastReport < kQuiet) {
    ++unreported;
    return;
  }
  lastReport = now;
  char line[160];
  if (unreported > 0) {
    std::snprintf(line, sizeof line, "mandelscan: %s (%ld more since the last report)\n",
                  kOutOfMemory, unreported);
  } else {
    std::snprintf(line, sizeof line, "mandelscan: %s\n", kOutOfMemory);
  }
  unreported = 0;
  std::fputs(line, stderr);
}

void TApplication::ReportCurrentException() {
  try {
    try {
      throw;
    } catch (const std::bad_alloc&) {
      ShowOutOfMemory(Exception(kOutOfMemory));
    } catch (const Exception& e) {
      ShowException(e);
    } catch (...) {
      ShowException(Exception(std::string()));
    }
  } catch (const std::bad_alloc&) {
    // The report itself found no memory: the short line needs none.
    std::fputs("mandelscan: out of memory\n", stderr);
  }
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ReportCurrentException();
    return false;
  }
}
