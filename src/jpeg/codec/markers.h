// The markers of ITU-T T.81 that the engine reads or writes.
#pragma once

#include <cstdint>

namespace tvk::jpeg {

inline constexpr uint8_t kMarkerPrefix = 0xFF;

enum Marker : uint16_t {
  kBaselineFrame = 0xFFC0,
  kExtendedFrame = 0xFFC1,
  kProgressiveFrame = 0xFFC2,
  kHuffmanTables = 0xFFC4,
  kFirstRestart = 0xFFD0,
  kLastRestart = 0xFFD7,
  kStartOfImage = 0xFFD8,
  kEndOfImage = 0xFFD9,
  kStartOfScan = 0xFFDA,
  kQuantisationTables = 0xFFDB,
  kRestartInterval = 0xFFDD,
  kApp0 = 0xFFE0,
  kApp1 = 0xFFE1,
  kApp15 = 0xFFEF,
  kComment = 0xFFFE,
  // The engine's own: opens a cache file, which other programs shall not take for a picture.
  kStartOfCachedImage = 0xEED8,
};

}  // namespace tvk::jpeg
