// Walking a JPEG's markers without libjpeg: counting its scans, and leaving out the scans a
// decode at 1/8 never reads.
#include <algorithm>
#include <cstring>

#include "imaging/jpeg/jpeg_parts.h"

namespace lumetry::imaging {
namespace {

// --- Progressive photos decoded at 1/8. There each block of a full-resolution component comes
// out as one pixel, its DC term: the AC scans of the luma, which are most of such a file, are
// Huffman-decoded for nothing. Chroma, subsampled, is scaled by a small IDCT that reads a few
// low AC terms, so its scans stay. libjpeg is handed the headers and the scans it reads; with
// its block smoothing off, which only acts on coefficients it believes missing, the picture is
// the one the whole file gives.

// The position just past the compressed data that starts at `at`: FF00 stuffing, fill bytes and
// restart markers are part of it; any other marker ends it.
std::size_t EndOfEntropyData(std::span<const std::uint8_t> data, std::size_t at) {
  while (at < data.size()) {
    const void* mark = std::memchr(data.data() + at, 0xFF, data.size() - at);
    if (!mark) return data.size();
    std::size_t next =
        static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - data.data());
    std::size_t after = next + 1;
    while (after < data.size() && data[after] == 0xFF) ++after;
    if (after >= data.size()) return data.size();
    const std::uint8_t marker = data[after];
    if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7)) {
      at = after + 1;
      continue;
    }
    return next;
  }
  return data.size();
}

}  // namespace

// Counts the scans (SOS markers) up to the end of the picture, walking the markers as libjpeg
// does: segments are skipped by their length, and in the compressed data between them FF00
// stuffing, fill bytes and restart markers are stepped over. A plain memchr pass over the file,
// a few milliseconds even for a large one, done before libjpeg spends anything on it.
std::uint64_t CountScans(std::span<const std::uint8_t> data) {
  std::uint64_t scans = 0;
  std::size_t at = 2;  // after SOI
  while (at + 1 < data.size()) {
    const void* mark = std::memchr(data.data() + at, 0xFF, data.size() - at);
    if (!mark) break;
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - data.data()) + 1;
    while (at < data.size() && data[at] == 0xFF) ++at;  // fill bytes
    if (at >= data.size()) break;
    const std::uint8_t marker = data[at++];
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
    if (marker == 0xD9) break;  // EOI: what follows (an MPO's next picture) is not decoded
    if (marker == 0xDA) ++scans;
    if (at + 2 > data.size()) break;
    at += static_cast<std::size_t>(data[at] << 8 | data[at + 1]);  // the length counts itself
  }
  return scans;
}

// The stream from `firstScanData`, where libjpeg's header reading stopped (the first scan's
// compressed data), on, without the scans that hold only AC terms of component `luma`. Nothing
// when the file is not laid out as expected: the caller then decodes it whole.
std::optional<std::vector<std::uint8_t>> WithoutLumaAc(std::span<const std::uint8_t> data,
                                                       std::size_t firstScanData, int luma) {
  std::vector<std::uint8_t> kept;
  kept.reserve(data.size() - std::min(firstScanData, data.size()));
  std::size_t at = EndOfEntropyData(data, firstScanData);
  kept.insert(kept.end(), data.begin() + static_cast<std::ptrdiff_t>(firstScanData),
              data.begin() + static_cast<std::ptrdiff_t>(at));
  while (at + 1 < data.size()) {
    if (data[at] != 0xFF) return std::nullopt;
    std::size_t markerAt = at + 1;
    while (markerAt < data.size() && data[markerAt] == 0xFF) ++markerAt;
    if (markerAt >= data.size()) return std::nullopt;
    const std::uint8_t marker = data[markerAt];
    if (marker == 0xD9) {  // EOI
      kept.push_back(0xFF);
      kept.push_back(0xD9);
      return kept;
    }
    // Only what a progressive file holds between its scans is expected here.
    const bool known = marker == 0xDA || marker == 0xC4 || marker == 0xDB || marker == 0xDD ||
                       marker == 0xFE || (marker >= 0xE0 && marker <= 0xEF);
    if (!known || markerAt + 3 > data.size()) return std::nullopt;
    const std::size_t length =
        static_cast<std::size_t>(data[markerAt + 1] << 8 | data[markerAt + 2]);
    const std::size_t segmentEnd = markerAt + 1 + length;
    if (length < 2 || segmentEnd > data.size()) return std::nullopt;
    std::size_t end = segmentEnd;
    bool drop = false;
    if (marker == 0xDA) {
      // Ns, then Ns (component, tables) pairs, then Ss, Se, Ah/Al.
      const std::size_t header = markerAt + 3;
      const int components = data[header];
      if (length != static_cast<std::size_t>(6 + 2 * components)) return std::nullopt;
      const int spectralStart = data[header + 1 + 2 * components];
      drop = components == 1 && data[header + 1] == luma && spectralStart > 0;
      end = EndOfEntropyData(data, segmentEnd);
    }
    if (!drop) {
      kept.push_back(0xFF);
      kept.insert(kept.end(), data.begin() + static_cast<std::ptrdiff_t>(markerAt),
                  data.begin() + static_cast<std::ptrdiff_t>(end));
    }
    at = end;
  }
  return std::nullopt;  // no EOI
}

}  // namespace lumetry::imaging
