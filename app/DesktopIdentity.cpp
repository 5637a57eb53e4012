#include "app/DesktopIdentity.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QImageReader>

void ApplyDesktopIdentity() {
  // The icon pictures live in a static library; without this its resources would be left out.
  Q_INIT_RESOURCE(mandelscan_icons);

  QGuiApplication::setDesktopFileName(QStringLiteral(MANDELSCAN_APP_ID));

  QIcon icon;
  const QDir pictures(QStringLiteral(":/icons"));
  for (const QString& name : pictures.entryList(QDir::Files)) {
    const QString path = pictures.filePath(name);
    icon.addFile(path, QImageReader(path).size());
  }
  QApplication::setWindowIcon(icon);
}
