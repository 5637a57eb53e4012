// The identity the program gives the desktop must agree with the files that are installed: the
// launcher entry's name and icon name, and the icon pictures rendered at build time.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QSettings>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/DesktopIdentity.h"

namespace {

// The launcher entry in the packaging folder; there must be exactly one.
QString DesktopEntryPath() {
  const QDir packaging(QStringLiteral(MANDELSCAN_PACKAGING_DIR));
  const QStringList entries = packaging.entryList({QStringLiteral("*.desktop")}, QDir::Files);
  return entries.size() == 1 ? packaging.filePath(entries.front()) : QString();
}

TEST(DesktopIdentity, MatchesTheLauncherEntry) {
  ApplyDesktopIdentity();
  const QString entry = DesktopEntryPath();
  ASSERT_FALSE(entry.isEmpty());

  // Desktops match a window to its entry by the file name (the Wayland app id) and show the
  // entry's icon name from the theme.
  const QString id = QGuiApplication::desktopFileName();
  EXPECT_EQ(QFileInfo(entry).fileName().toStdString(),
            (id + QStringLiteral(".desktop")).toStdString());
  QSettings desktop(entry, QSettings::IniFormat);
  desktop.beginGroup(QStringLiteral("Desktop Entry"));
  EXPECT_EQ(desktop.value(QStringLiteral("Icon")).toString().toStdString(), id.toStdString());
  // X11 desktops match by WM_CLASS, whose class Qt takes from the application name.
  EXPECT_EQ(desktop.value(QStringLiteral("StartupWMClass")).toString().toStdString(),
            QCoreApplication::applicationName().toStdString());
}

TEST(DesktopIdentity, WindowIconHasEveryRenderedSizeWithItsPixels) {
  ApplyDesktopIdentity();
  const QIcon icon = QApplication::windowIcon();
  std::vector<int> sizes;
  for (const QSize& s : icon.availableSizes()) {
    EXPECT_EQ(s.width(), s.height());
    sizes.push_back(s.width());
  }
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));

  // The compiled-in pictures are the ones installed into the icon theme, pixel for pixel.
  for (const int size : sizes) {
    const QImage installed(QStringLiteral(MANDELSCAN_ICON_DIR "/icon-%1.png").arg(size));
    ASSERT_EQ(installed.width(), size);
    const QImage shown =
        icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_TRUE(shown == installed.convertToFormat(QImage::Format_ARGB32)) << size << " px";
  }
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("mandelscan"));
  return RUN_ALL_TESTS();
}
