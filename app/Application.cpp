#include "Application.h"

#include <QMessageBox>
#include <exception>

TApplication* Application = nullptr;

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  Application = this;
  setApplicationName(QStringLiteral("mandelscan"));
}

TApplication::~TApplication() {
  for (auto it = forms.rbegin(); it != forms.rend(); ++it) delete *it;
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {}

void TApplication::Run() {
  if (mainForm != nullptr && !mainForm->isVisible()) mainForm->show();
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
  } catch (const std::exception& e) {
    ShowException(Exception(e.what()));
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
