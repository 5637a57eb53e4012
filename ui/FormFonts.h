#pragma once

#include <QFont>
#include <QStringList>

// The designed face first, then a free Japanese face (IPA P Gothic) so that the Japanese
// captions render where the designed face does not exist. Height in pixels.
inline QFont DesignedFont(QStringList families, int pixelHeight) {
  families << QStringLiteral("IPAPGothic") << QStringLiteral("IPA P Gothic");
  QFont font;
  font.setFamilies(families);
  font.setPixelSize(pixelHeight);
  return font;
}
