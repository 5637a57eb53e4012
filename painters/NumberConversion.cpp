/*
 * Formats one number with snprintf while the calling thread is switched to a C locale.
 */
#include "painters/NumberConversion.h"

#include <locale.h>

#include <algorithm>
#include <clocale>
#include <cstdio>

std::string FormatC(const char* format, double value) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const locale_t previous = uselocale(cLocale);
  char buffer[128];
  const int n = std::snprintf(buffer, sizeof buffer, format, value);
  uselocale(previous);
  if (n < 0) return {};
  // snprintf returns the untruncated length, so n is capped at the 127 characters stored.
  return std::string(buffer,
                     static_cast<std::size_t>(std::min(n, static_cast<int>(sizeof buffer) - 1)));
}
