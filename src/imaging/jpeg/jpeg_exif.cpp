#include <cstring>

#include "imaging/jpeg/jpeg_parts.h"
#include "imaging/memory_reader.h"

namespace lumetry::imaging {

// --- EXIF: only the orientation, the resolution and the Adobe RGB mark are read. EXIF blocks
// from phones and editors are often damaged, so a field that lies outside the block reads as 0,
// as if absent.

ExifFacts ReadExif(std::span<const std::uint8_t> block) {
  ExifFacts facts;
  static constexpr std::uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
  if (block.size() < sizeof kExifHeader ||
      std::memcmp(block.data(), kExifHeader, sizeof kExifHeader) != 0) {
    return facts;
  }
  // Offsets count from the TIFF header that follows "Exif\0\0".
  MemoryReader tiff(block.subspan(sizeof kExifHeader));
  char mark[2] = {};
  tiff.Read(mark, sizeof mark);
  const bool big = mark[0] == 'M' && mark[1] == 'M';
  if (!big && !(mark[0] == 'I' && mark[1] == 'I')) return facts;
  const ByteOrder order = big ? ByteOrder::kBigEndian : ByteOrder::kLittleEndian;
  auto u16At = [&](std::uint64_t at) -> std::uint32_t {
    return tiff.Seek(static_cast<std::int64_t>(at)) ? tiff.ReadU16(order).value_or(0) : 0;
  };
  auto u32At = [&](std::uint64_t at) -> std::uint32_t {
    return tiff.Seek(static_cast<std::int64_t>(at)) ? tiff.ReadU32(order).value_or(0) : 0;
  };
  // The entry for `tag` in the IFD at `at`, 0 when there is none.
  auto entryFor = [&](std::uint64_t at, std::uint32_t tag) -> std::uint64_t {
    if (at < 8) return 0;
    const std::uint32_t count = u16At(at);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint64_t entry = at + 2 + std::uint64_t{12} * i;
      if (!tiff.Seek(static_cast<std::int64_t>(entry + 12))) return 0;
      if (u16At(entry) == tag) return entry;
    }
    return 0;
  };
  if (u16At(2) != 42) return facts;
  const std::uint64_t ifd = u32At(4);
  if (ifd < 8) return facts;
  const std::uint32_t entries = u16At(ifd);
  double resolution = 0;
  std::uint32_t unit = 2;  // inches, when the block does not say
  std::uint64_t exifIfd = 0;
  for (std::uint32_t i = 0; i < entries; ++i) {
    // Below 2^33 whatever the block says, so no sum here can wrap.
    const std::uint64_t entry = ifd + 2 + std::uint64_t{12} * i;
    if (!tiff.Seek(static_cast<std::int64_t>(entry + 12))) break;  // the entry ends past the block
    const std::uint32_t tag = u16At(entry);
    const std::uint32_t type = u16At(entry + 2);
    if (tag == 0x0112 && type == 3) {  // Orientation, SHORT
      const std::uint32_t value = u16At(entry + 8);
      if (value >= 1 && value <= 8) facts.orientation = static_cast<int>(value);
    } else if (tag == 0x011A && type == 5) {  // XResolution, RATIONAL at an offset
      const std::uint64_t at = u32At(entry + 8);
      const std::uint32_t numerator = u32At(at);
      const std::uint32_t denominator = u32At(at + 4);
      if (denominator != 0) resolution = static_cast<double>(numerator) / denominator;
    } else if (tag == 0x0128 && type == 3) {  // ResolutionUnit
      unit = u16At(entry + 8);
    } else if (tag == 0x8769 && type == 4) {  // the EXIF IFD, LONG
      exifIfd = u32At(entry + 8);
    }
  }
  // A camera set to Adobe RGB writes no profile: its interoperability IFD (pointed to from the
  // EXIF IFD) has the index "R03" instead, ASCII, short enough to sit in the entry itself.
  if (const std::uint64_t interop = entryFor(exifIfd, 0xA005)) {
    const std::uint64_t index = entryFor(u32At(interop + 8), 0x0001);
    char value[3] = {};
    facts.adobeRgb = index && u16At(index + 2) == 2 &&
                     tiff.Seek(static_cast<std::int64_t>(index + 8)) &&
                     tiff.Read(value, sizeof value) == sizeof value &&
                     std::memcmp(value, "R03", sizeof value) == 0;
  }
  if (resolution > 0) {
    const double dpi = unit == 3 ? resolution * 2.54 : unit == 2 ? resolution : 0;
    if (dpi >= 1 && dpi <= 65535) facts.dotsPerInch = static_cast<int>(dpi + 0.5);
  }
  return facts;
}

}  // namespace lumetry::imaging
