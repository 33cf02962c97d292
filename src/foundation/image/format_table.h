// Everything that is known about a pixel format, by its code. Header only: the JPEG engine shares the names.
#pragma once

#include <array>
#include <cstdint>

namespace tvk {

// The names of packed formats spell the order of the bytes in memory.
// clang-format off
enum Format : int32_t {
  // A code is also the index into both tables below. Families are assigned and tested as ranges of
  // codes, so a new format has to stand next to its relatives and must not land inside another
  // range.
  kRgb565, kRgb888, kBgr888,
  kBgra8888, kBrga8888, kGbra8888, kGrba8888, kRbga8888, kRgba8888,
  kAbgr8888, kAbrg8888, kAgbr8888, kAgrb8888, kArbg8888, kArgb8888,
  kYuv422Yuyv, kYuv422Yvyu, kYuv422Yyuv, kYuv422Yyvu, kYuv422Vyuy, kYuv422Uyvy, kYuv422Vuyy, kYuv422Uvyy,
  kYuv422Planar, kYuv422Semiplanar, kYuv420Planar, kYuv420Semiplanar, kYvu422Semiplanar, kYvu420Semiplanar,
  kYuv444Yuv, kYuv444Yvu, kYuv444Uyv, kYuv444Vyu, kYuv444Uvy, kYuv444Vuy, kYuv444Planar,
  kBayer8Rggb, kBayer8Grbg, kBayer8Gbrg, kBayer8Bggr,
  kBayer10UnpackedRggb, kBayer10UnpackedGrbg, kBayer10UnpackedGbrg, kBayer10UnpackedBggr,
  kBayer10PackedRggb, kBayer10PackedGrbg, kBayer10PackedGbrg, kBayer10PackedBggr,
  kBayer12UnpackedRggb, kBayer12UnpackedGrbg, kBayer12UnpackedGbrg, kBayer12UnpackedBggr,
  kBayer16Rggb, kBayer16Grbg, kBayer16Gbrg, kBayer16Bggr,
  kUint8, kInt32, kHsv, kLab, kUint16, kRgb161616, kFloat,
  kFormatCount,
  // Has to stay at or above the count, or it would name a real format.
  kNoFormat = 255,
};

// Entry n names code n, so an insertion in the enum needs one at the same place here. A missing
// name would still compile: later names would shift and the last entry would be null.
inline constexpr std::array<const char*, kFormatCount> kFormatNames = {
  "RGB565", "RGB888", "BGR888",
  "BGRA8888", "BRGA8888", "GBRA8888", "GRBA8888", "RBGA8888", "RGBA8888",
  "ABGR8888", "ABRG8888", "AGBR8888", "AGRB8888", "ARBG8888", "ARGB8888",
  "YUV422_YUYV", "YUV422_YVYU", "YUV422_YYUV", "YUV422_YYVU",
  "YUV422_VYUY", "YUV422_UYVY", "YUV422_VUYY", "YUV422_UVYY",
  "YUV422_PLANAR", "YUV422_SEMIPLANAR", "YUV420_PLANAR", "YUV420_SEMIPLANAR", "YVU422_SEMIPLANAR", "YVU420_SEMIPLANAR",
  "YUV444_YUV", "YUV444_YVU", "YUV444_UYV", "YUV444_VYU", "YUV444_UVY", "YUV444_VUY", "YUV444_PLANAR",
  "BAYER8_RGGB", "BAYER8_GRBG", "BAYER8_GBRG", "BAYER8_BGGR",
  "BAYER10_UNPACKED_RGGB", "BAYER10_UNPACKED_GRBG", "BAYER10_UNPACKED_GBRG", "BAYER10_UNPACKED_BGGR",
  "BAYER10_M8L2PACKED_RGGB", "BAYER10_M8L2PACKED_GRBG", "BAYER10_M8L2PACKED_GBRG", "BAYER10_M8L2PACKED_BGGR",
  "BAYER12_UNPACKED_RGGB", "BAYER12_UNPACKED_GRBG", "BAYER12_UNPACKED_GBRG", "BAYER12_UNPACKED_BGGR",
  "BAYER16_RGGB", "BAYER16_GRBG", "BAYER16_GBRG", "BAYER16_BGGR",
  "UINT8", "INT32", "HSV", "LAB", "UINT16", "RGB161616", "FLOAT",
};
// clang-format on

// Formats of one family differ only in the order of their channels.
enum class Family : uint8_t {
  kNone,  // no format, or one that has only a name
  kRgb565,
  kRgb888,
  kUint8888,
  // The YUV families run from here to `kYuv444Planar`, the range that `isYuv` tests.
  kYuv422Interleaved,
  kYuv422Planar,
  kYuv422Semiplanar,
  kYuv420Planar,
  kYuv420Semiplanar,
  kYuv444Interleaved,
  kYuv444Planar,
  // `isBayer` tests from here to `kBayer16`; a family put in between would count as Bayer.
  kBayer8,
  kBayer10Unpacked,
  kBayer10Packed,
  kBayer12Unpacked,
  kBayer16,
  kUint8,
  kInt32,
};

// The defaults describe no format: one plane of 0 bits. Such a code therefore passes for packed,
// and its image size comes out as 0.
struct FormatTraits {
  Family family = Family::kNone;
  uint8_t pixelBits = 0;  // in plane 0
  uint8_t planeCount = 1;
  uint8_t chromaShiftX = 0;  // 1 where two columns share their chroma
  uint8_t chromaShiftY = 0;  // 1 where two rows do

  // Truncates: the 10 bits of packed Bayer give 1, so offsets there need groups of pixels instead.
  constexpr int32_t pixelBytes() const { return pixelBits / 8; }
  constexpr bool isPacked() const { return planeCount == 1; }
  constexpr bool isSemiplanar() const { return planeCount == 2; }
  constexpr bool isPlanar() const { return planeCount == 3; }
  constexpr bool isYuv() const { return family >= Family::kYuv422Interleaved && family <= Family::kYuv444Planar; }
  constexpr bool isBayer() const { return family >= Family::kBayer8 && family <= Family::kBayer16; }
};

// Built at compile time. Codes that no line below sets, such as `kHsv` and `kFloat`, keep the
// defaults and so have only a name.
inline constexpr auto kFormatTraits = [] {
  std::array<FormatTraits, kFormatCount> table;
  // Includes `last`; the codes in between must all be of the family.
  const auto set = [&table](Format first, Format last, FormatTraits traits) {
    for (int32_t format = first; format <= last; ++format) table[format] = traits;
  };
  set(kRgb565, kRgb565, {Family::kRgb565, 16});
  set(kRgb888, kBgr888, {Family::kRgb888, 24});
  set(kBgra8888, kArgb8888, {Family::kUint8888, 32});
  set(kYuv422Yuyv, kYuv422Uvyy, {Family::kYuv422Interleaved, 16, 1, 1, 0});
  table[kYuv422Planar] = {Family::kYuv422Planar, 8, 3, 1, 0};
  // The V-first code stands apart from its twin in the enum, so one range could not cover both.
  // Their traits are equal; `isVFirst` tells them apart.
  table[kYuv422Semiplanar] = table[kYvu422Semiplanar] = {Family::kYuv422Semiplanar, 8, 2, 1, 0};
  table[kYuv420Planar] = {Family::kYuv420Planar, 8, 3, 1, 1};
  table[kYuv420Semiplanar] = table[kYvu420Semiplanar] = {Family::kYuv420Semiplanar, 8, 2, 1, 1};
  set(kYuv444Yuv, kYuv444Vuy, {Family::kYuv444Interleaved, 24});
  // Shifts of 0 give chroma planes as large as the luma: 4 by 2 pixels take 8 * 3 * 8 / 8 = 24
  // bytes.
  table[kYuv444Planar] = {Family::kYuv444Planar, 8, 3};
  set(kBayer8Rggb, kBayer8Bggr, {Family::kBayer8, 8});
  set(kBayer10UnpackedRggb, kBayer10UnpackedBggr, {Family::kBayer10Unpacked, 16});
  set(kBayer10PackedRggb, kBayer10PackedBggr, {Family::kBayer10Packed, 10});
  set(kBayer12UnpackedRggb, kBayer12UnpackedBggr, {Family::kBayer12Unpacked, 16});
  set(kBayer16Rggb, kBayer16Bggr, {Family::kBayer16, 16});
  table[kUint8] = {Family::kUint8, 8};
  table[kInt32] = {Family::kInt32, 32};
  return table;
}();

// For any code; one outside the table has Family::kNone.
constexpr FormatTraits traitsOf(int32_t format) {
  // The test comes before the index, since `kNoFormat` and codes from callers may lie outside the
  // table.
  return format >= 0 && format < kFormatCount ? kFormatTraits[format] : FormatTraits{};
}

constexpr Family familyOf(int32_t format) { return traitsOf(format).family; }

// Whether the interleaved chroma plane holds V before U.
constexpr bool isVFirst(int32_t format) { return format == kYvu422Semiplanar || format == kYvu420Semiplanar; }

}  // namespace tvk
