#include "Application.h"

#include <QEvent>
#include <QMessageBox>

TApplication* Application = nullptr;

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
    // The keyboard focus starts in the main window whatever order the window manager maps the
    // windows in, so that its shortcuts (Ctrl+C) act on it.
    mainForm->activateWindow();
  }
  exec();
}

void TApplication::ShowException(const Exception& e) {
  QMessageBox::critical(nullptr, applicationName(), QString::fromStdString(e.Message()));
}

void TApplication::ReportCurrentException() {
  try {
    throw;
  } catch (const Exception& e) {
    ShowException(e);
  } catch (...) {
    ShowException(Exception(std::string()));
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
