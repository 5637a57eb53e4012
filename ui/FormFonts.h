#pragma once

#include <QFont>
#include <QStringList>

// The designed face first, where it exists. Then a narrow free Latin face: the read-outs
// ("X=-0.8672") must fit their 57-pixel panels, which the wide Latin glyphs of the Japanese
// face do not allow. Then a free Japanese face (IPA P Gothic), which the Japanese captions fall
// back to, since the Latin face has no Japanese glyphs. Height in pixels.
inline QFont DesignedFont(QStringList families, int pixelHeight) {
  families << QStringLiteral("Nimbus Sans Narrow") << QStringLiteral("IPAPGothic")
           << QStringLiteral("IPA P Gothic");
  QFont font;
  font.setFamilies(families);
  font.setPixelSize(pixelHeight);
  return font;
}
