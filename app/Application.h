#pragma once

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

// Base class of the exceptions the program reports to the user.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// The application object: owns the windows made with CreateForm (deleted with it, last made
// first), makes the first one the main window (closing it ends the program; closing another only
// hides it), runs the event loop and reports exceptions that escape event handlers.
class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  void Initialize();

  // Creates a window of class T, stores it in reference, takes ownership of it, hands it to
  // prepare if given (wiring that must come before the window is first shown) and shows it (all
  // the program's windows are visible from the start).
  template <typename T>
  void CreateForm(T*& reference, std::type_identity_t<void (*)(T*)> prepare = nullptr) {
    T* form = new T();
    reference = form;
    forms.emplace_back(form);
    if (mainForm == nullptr) {
      mainForm = form;
      form->installEventFilter(this);  // its close ends the program
    }
    if (prepare != nullptr) prepare(form);
    form->show();
  }

  QWidget* MainForm() const { return mainForm; }

  // Deletes the windows made with CreateForm, last made first; the next one made becomes the
  // main window.
  void ReleaseForms();

  // Shows the main window if hidden, gives it the focus once the windows are on the screen and
  // runs the event loop until the program ends.
  void Run();

  // The standard report: an error box with the exception's message under the program's title.
  virtual void ShowException(const Exception& e);
  // The report of memory that ran out: one line on standard error, no box (a box needs memory,
  // and threads that may not be had: it could itself crash or wait for ever). Repeats within a
  // few seconds are counted into the next line rather than printed.
  virtual void ShowOutOfMemory(const Exception& e);

  // Delivers an event; an exception thrown by its handler is reported and the loop goes on.
  bool notify(QObject* receiver, QEvent* event) override;

  // Reports whatever is being handled in the current catch block; std::bad_alloc through
  // ShowOutOfMemory, any other thrown object that is not an Exception with an empty message.
  void ReportCurrentException();

  // The text of the out-of-memory report.
  static constexpr const char* kOutOfMemory =
      "out of memory: what needed it was left undone and is tried again later";

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::vector<QPointer<QWidget>> forms;  // a window deleted elsewhere turns null here
  QPointer<QWidget> mainForm;
};

extern TApplication* Application;
