#include "imaging/metadata/metadata_blocks.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace lumetry::imaging {
namespace {

constexpr std::size_t kLimit = kMetadataBlockLimit;

// Exiv2 inflates a PNG text chunk into a buffer it grows from twice the compressed size up to
// 128 KB, or tries twice the size alone when that is larger, and gives the chunk up (with the
// whole read) when its text does not fit.
std::size_t InflateCap(std::size_t compressed) {
  return std::max<std::size_t>(2 * compressed, 131072);
}

// Inflates `data`, handing each piece of the output to `take` (false from it ends the work), to
// the end of the stream or until more than `most` bytes have come out.
enum class Inflated { kWhole, kMore, kDamaged };
Inflated Inflate(std::span<const std::uint8_t> data, std::size_t most,
                 const std::function<bool(std::span<const std::uint8_t>)>& take) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return Inflated::kDamaged;
  std::vector<std::uint8_t> piece(64 * 1024);
  std::size_t out = 0;
  std::size_t in = 0;
  Inflated result = Inflated::kDamaged;
  for (;;) {
    if (stream.avail_in == 0 && in < data.size()) {
      const std::size_t step = std::min<std::size_t>(data.size() - in, 1u << 30);
      stream.next_in = const_cast<Bytef*>(data.data() + in);
      stream.avail_in = static_cast<uInt>(step);
      in += step;
    }
    stream.next_out = piece.data();
    stream.avail_out = static_cast<uInt>(piece.size());
    const int status = inflate(&stream, Z_NO_FLUSH);
    const std::size_t made = piece.size() - stream.avail_out;
    out += made;
    if (out > most) {
      result = Inflated::kMore;
      break;
    }
    if (made > 0 && !take(std::span(piece).first(made))) break;
    if (status == Z_STREAM_END) {
      result = Inflated::kWhole;
      break;
    }
    if (status != Z_OK && !(status == Z_BUF_ERROR && made > 0)) break;  // damaged, or cut short
  }
  inflateEnd(&stream);
  return result;
}

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view start) {
  return bytes.size() >= start.size() && std::memcmp(bytes.data(), start.data(), start.size()) == 0;
}

std::size_t Find(std::span<const std::uint8_t> bytes, std::string_view what) {
  const auto at = std::search(bytes.begin(), bytes.end(), what.begin(), what.end());
  return at == bytes.end() ? std::string_view::npos : static_cast<std::size_t>(at - bytes.begin());
}

// Photoshop's image resources: what Exiv2 takes for one ("8BIM" and three older signatures).
bool IsResource(std::span<const std::uint8_t> bytes) {
  for (const std::string_view signature : {"8BIM", "AgHg", "DCSR", "PHUT"}) {
    if (StartsWith(bytes, signature)) return true;
  }
  return false;
}

struct Resource {
  std::size_t at;      // of its signature
  std::size_t header;  // its bytes before the data
  std::size_t size;    // of the data
};

// The first resource `id` in a run of them, found as Exiv2's Photoshop::locateIrb finds it,
// whose name's length is one byte, counted with the byte and padded to even in a byte's range.
std::optional<Resource> LocateResource(std::span<const std::uint8_t> data, std::uint16_t id) {
  std::size_t at = 0;
  while (data.size() >= 12 && at <= data.size() - 12 && IsResource(data.subspan(at))) {
    const std::size_t start = at;
    const auto type = static_cast<std::uint16_t>(data[at + 4] << 8 | data[at + 5]);
    at += 6;
    auto name = static_cast<std::uint8_t>(data[at] + 1);
    name = static_cast<std::uint8_t>(name + (name & 1));
    at += name;
    if (at + 4 > data.size()) return std::nullopt;
    const std::size_t size = static_cast<std::size_t>(data[at]) << 24 | data[at + 1] << 16 |
                             data[at + 2] << 8 | data[at + 3];
    at += 4;
    if (size > data.size() - at) return std::nullopt;
    if (type == id) return Resource{start, name + std::size_t{10}, size};
    at += size + (size & 1);
  }
  return std::nullopt;
}

// The IPTC that Exiv2 takes from Photoshop resources: the data of each IPTC resource (0x0404)
// in turn, until the run of resources ends.
std::size_t IptcInResources(std::span<const std::uint8_t> data) {
  std::size_t total = 0;
  std::size_t at = 0;
  while (at < data.size()) {
    const auto found = LocateResource(data.subspan(at), 0x0404);
    if (!found) break;
    total += found->size;
    at += found->at + found->header + found->size + (found->size & 1);
  }
  return total;
}

class Scan {
 public:
  explicit Scan(std::span<const std::uint8_t> photo) : photo_(photo) {}

  BoundedPhoto Done() && {
    BoundedPhoto bounded;
    if (!edits_.empty()) {
      bounded.copy.assign(photo_.begin(), photo_.end());
      for (const auto& [at, byte] : edits_) bounded.copy[at] = byte;
    }
    bounded.xmp = std::move(xmp_);
    return bounded;
  }

  // JPEG, from SOI on, segment by segment as Exiv2 steps through them: to the next FF, past
  // any fill bytes, then the marker and, for the markers that have one, the segment's length.
  // The bytes of the segments Exiv2 joins, Photoshop's and the ICC profile's.
  std::size_t Jpeg(std::size_t from, std::size_t to, bool firstByteSet = false) {
    if (to - from < 2 || (photo_[from] != 0xff && !firstByteSet) || photo_[from + 1] != 0xd8) {
      return 0;
    }
    std::size_t at = from + 2;
    auto nextMarker = [&]() -> int {
      while (at < to && photo_[at] != 0xff) ++at;
      while (at < to && photo_[at] == 0xff) ++at;
      return at < to ? photo_[at++] : -1;
    };
    auto hasLength = [](int marker) {
      return (marker >= 0xc0 && marker <= 0xcf) || (marker >= 0xe0 && marker <= 0xef) ||
             marker == 0xdb || marker == 0xdd || marker == 0xfe || marker == 0xda;
    };
    // Exiv2 joins the resources of Photoshop's APP13 segments, which may go on from one segment
    // to the next, and takes the IPTC in them as one block.
    constexpr std::string_view kPhotoshop("Photoshop 3.0\0", 14);
    // Where each Photoshop segment's length field is, and its size.
    std::vector<std::pair<std::size_t, std::size_t>> photoshop;
    std::size_t resources = 0;
    std::size_t profile = 0;
    for (int marker = nextMarker(); marker >= 0 && marker != 0xda && marker != 0xd9;
         marker = nextMarker()) {
      if (!hasLength(marker)) continue;
      if (to - at < 2) break;
      const std::size_t size = U16(at, true);
      if (size < 2 || size > to - at) break;
      if (marker == 0xed && size >= 16 && StartsWith(photo_.subspan(at + 2), kPhotoshop)) {
        photoshop.emplace_back(at, size);
        resources += size - 16;
      } else if (marker == 0xe2 && size >= 16 &&
                 StartsWith(photo_.subspan(at + 2), "ICC_PROFILE")) {
        profile += size - 16;
      }
      at += size;
    }
    if (resources <= kLimit) return resources + profile;
    std::vector<std::uint8_t> joined;
    joined.reserve(resources);
    for (const auto& [start, size] : photoshop) {
      joined.insert(joined.end(), photo_.begin() + static_cast<std::ptrdiff_t>(start + 16),
                    photo_.begin() + static_cast<std::ptrdiff_t>(start + size));
    }
    if (IptcInResources(joined) > kLimit) {
      for (const auto& segment : photoshop) Put(segment.first + 2, "p");  // "photoshop 3.0"
    }
    return resources + profile;
  }

  // PNG, chunk by chunk to IEND. Exiv2 reads XMP from a text chunk with Adobe's keyword, and
  // ImageMagick's raw profiles (XMP, IPTC, EXIF in hex) from those with theirs; an eXIf chunk is
  // a TIFF structure. A text chunk left out has its type's first letter changed in case, making
  // it a type no reader knows.
  void Png() {
    std::size_t at = 8;
    while (at < photo_.size()) {
      if (photo_.size() - at < 8) return;
      const std::size_t length = U32(at, true);
      if (length > 0x7fffffff || length > photo_.size() - at - 8) return;
      const std::string_view type(reinterpret_cast<const char*>(photo_.data() + at + 4), 4);
      const auto data = photo_.subspan(at + 8, length);
      if (type == "IEND") return;
      if (type == "tEXt" || type == "zTXt" || type == "iTXt") PngText(at + 4, type, data);
      if (type == "eXIf") Tiff(at + 8, at + 8 + length, {42});
      at += 12 + length;
    }
  }

  // A TIFF structure in [from, to), its offsets counted from `from`, with one of `magics` after
  // its byte order. Exiv2 takes XMP (tag 700), IPTC (33723) and Photoshop's resources (34377)
  // from its first directory only, and reads no directory of more than 256 entries; where it
  // reads the structure as an EXIF block only (`exifOnly`), it parses the XMP and IPTC in it and
  // then drops them. An entry left out is given a count of 0: Exiv2 then sees it hold nothing.
  void Tiff(std::size_t from, std::size_t to, std::initializer_list<std::uint16_t> magics,
            bool exifOnly = false, bool panasonic = false) {
    if (to - from < 8) return;
    bool big;
    if (photo_[from] == 'I' && photo_[from + 1] == 'I') {
      big = false;
    } else if (photo_[from] == 'M' && photo_[from + 1] == 'M') {
      big = true;
    } else {
      return;
    }
    if (std::find(magics.begin(), magics.end(), U16(from + 2, big)) == magics.end()) return;
    const std::size_t size = to - from;
    const std::size_t directory = U32(from + 4, big);
    if (directory > size || size - directory < 2) return;
    const std::size_t entries = U16(from + directory, big);
    if (entries > 256) return;
    std::size_t xmpHandedOver = 0;
    for (std::size_t i = 0; i < entries; ++i) {
      const std::size_t entry = directory + 2 + 12 * i;
      if (entry > size || size - entry < 12) return;
      const std::size_t at = from + entry;
      const std::uint16_t tag = U16(at, big);
      if (tag != 700 && tag != 33723 && tag != 34377 && !(panasonic && tag == 0x2e)) continue;
      const std::uint16_t type = U16(at + 2, big);
      const std::uint64_t count = U32(at + 4, big);
      if (count >= 0x10000000) continue;  // Exiv2 skips the entry
      const std::uint64_t bytes = count * TypeSize(type);
      if (bytes <= 4) continue;  // in the entry itself
      const std::size_t offset = U32(at + 8, big);
      if (offset == 0 || offset >= size || bytes > size - offset) continue;  // Exiv2 reads none
      const auto data = photo_.subspan(from + offset, static_cast<std::size_t>(bytes));
      auto leaveOut = [&] { Put(at + 4, std::string_view("\0\0\0\0", 4)); };
      if (tag == 700 && (data.size() > kLimit || xmpHandedOver + data.size() > kLimit)) {
        // Exiv2 parses each packet in the directory in turn, the last one read standing.
        leaveOut();
        if (!exifOnly) xmp_.push_back({data});
      } else if (tag == 700) {
        xmpHandedOver += data.size();
      } else if (tag == 33723 && data.size() > kLimit) {
        leaveOut();
      } else if (tag == 34377 && data.size() > kLimit) {
        const auto iptc = LocateResource(data, 0x0404);
        if (iptc && iptc->size > kLimit) leaveOut();
      } else if (tag == 0x2e && type == 7) {
        // A Panasonic raw's preview, which Exiv2 opens as whatever format it guesses from its
        // bytes once it has set the first to FF: read only as the JPEG it must be. Exiv2 reads
        // it from memory, with no read the watch sees, and joins Photoshop's and the ICC
        // profile's segments of it by copying all before each anew: a preview with more of
        // them than one segment holds (a camera writes none) is left out.
        if (data[1] != 0xd8 || Jpeg(from + offset, from + offset + data.size(), true) > kLimit) {
          leaveOut();
        }
      }
    }
  }

  // WebP, chunk by chunk within the RIFF's size, the chunks' names compared without regard to
  // case. An XMP chunk left out is renamed "_MP ", a name no reader knows. An EXIF chunk holds
  // a TIFF structure where Exiv2 finds one: the first "II*" in it, else the first "MM\0*", and
  // none at all where it first finds a JPEG's APP1 marker.
  void Webp() {
    if (photo_.size() < 12) return;
    const std::uint64_t end = std::uint64_t{U32(4, false)} + 8;
    if (end > photo_.size()) return;
    std::size_t at = 12;
    while (at < end) {
      if (end - at < 8) return;
      const std::size_t size = U32(at + 4, false);
      if (size > end - at - 8) return;
      const auto data = photo_.subspan(at + 8, size);
      if (IsChunk(at, "XMP ") && size > kLimit) {
        Put(at, "_");
        xmp_.push_back({data});
      } else if (IsChunk(at, "EXIF") && size > kLimit &&
                 Find(data, "\xff\x01\xff\xe1") == std::string_view::npos) {
        std::size_t tiff = Find(data, "II*");
        if (tiff == std::string_view::npos) tiff = Find(data, std::string_view("MM\0*", 4));
        if (tiff != std::string_view::npos) Tiff(at + 8 + tiff, at + 8 + size, {42}, true);
      }
      at += 8 + size;
      at += at % 2;
    }
  }

  // JPEG 2000, box by box at the top level, as Exiv2 reads at most a thousand. Its metadata are
  // in UUID boxes; one left out has the first byte of its UUID set to 0, a UUID no reader knows.
  // The EXIF box holds a TIFF structure at its start, or after an "Exif\0\0" in it.
  void Jp2() {
    static constexpr std::string_view kExif = "JpgTiffExif->JP2";
    static constexpr std::string_view kIptc =
        "\x33\xc7\xa4\xd2\xb8\x1d\x47\x23\xa0\xba\xf1\xa3\xe0\x97\xad\x38";
    static constexpr std::string_view kXmp =
        "\xbe\x7a\xcf\xcb\x97\xa9\x42\xe8\x9c\x71\x99\x94\x91\xe3\xaf\xac";
    std::size_t at = 0;
    for (int boxes = 0; boxes < 1000 && photo_.size() - at >= 8; ++boxes) {
      const std::size_t length = U32(at, true);
      if (length == 0 || length > photo_.size() - at) return;
      if (StartsWith(photo_.subspan(at + 4), "uuid") && length >= 24) {
        const auto uuid = photo_.subspan(at + 8, 16);
        const auto data = photo_.subspan(at + 24, length - 24);
        if (data.size() > kLimit) {
          if (StartsWith(uuid, kXmp)) {
            Put(at + 8, std::string_view("\0", 1));
            xmp_.push_back({data});
          } else if (StartsWith(uuid, kIptc)) {
            Put(at + 8, std::string_view("\0", 1));
          } else if (StartsWith(uuid, kExif)) {
            const bool atStart = data[0] == data[1] && (data[0] == 'I' || data[0] == 'M');
            const std::size_t exif = atStart ? 0 : Find(data, std::string_view("Exif\0\0", 6));
            if (exif != std::string_view::npos) {
              Tiff(at + 24 + (atStart ? 0 : exif + 6), at + length, {42});
            }
          }
        }
      }
      at += length;
    }
  }

  // Photoshop, resource by resource through its image resources section, with Exiv2's bounds.
  // A resource left out is given the number 0, which no reader takes for anything.
  void Psd() {
    if (photo_.size() < 30) return;
    std::uint64_t at = std::uint64_t{30} + U32(26, true);  // past the colour mode data
    if (at > photo_.size() || photo_.size() - at < 4) return;
    std::uint64_t left = U32(static_cast<std::size_t>(at), true);
    at += 4;
    if (left >= photo_.size()) return;
    while (left > 0) {
      if (left < 8 || at > photo_.size() || photo_.size() - at < 8) return;
      left -= 8;
      const auto resource = static_cast<std::size_t>(at);
      if (!IsResource(photo_.subspan(resource))) return;
      const std::uint16_t id = U16(resource + 4, true);
      const std::size_t name = photo_[resource + 6] & ~1u;
      if (name > left) return;
      left -= name;
      at += 8 + name;
      if (left < 4 || at > photo_.size() || photo_.size() - at < 4) return;
      left -= 4;
      const std::size_t size = U32(static_cast<std::size_t>(at), true);
      at += 4;
      if (size > left || size > photo_.size() - at) return;
      const auto start = static_cast<std::size_t>(at);
      if (size > kLimit) {
        if (id == 0x0424) {
          Put(resource + 4, std::string_view("\0\0", 2));
          xmp_.push_back({photo_.subspan(start, size)});
        } else if (id == 0x0404) {
          Put(resource + 4, std::string_view("\0\0", 2));
        } else if (id == 0x0422) {
          Tiff(start, start + size, {42}, true);
        }
      }
      const std::uint64_t padded = (std::uint64_t{size} + 1) & ~std::uint64_t{1};
      if (padded > left) return;
      left -= padded;
      at += padded;
    }
  }

  // Fujifilm's raw: the TIFF structure in its JPEG preview's APP1 segment, which Exiv2 reads
  // over the whole preview, and the TIFF structure the header points to.
  void Raf() {
    if (photo_.size() < 108) return;
    const std::uint64_t jpeg = U32(84, true), jpegSize = U32(88, true);
    if (jpeg + jpegSize > photo_.size() || jpegSize < 12) return;
    Tiff(static_cast<std::size_t>(jpeg + 12), static_cast<std::size_t>(jpeg + jpegSize), {42});
    const std::uint64_t tiff = U32(100, true), tiffSize = U32(104, true);
    if (tiff + tiffSize > photo_.size()) return;
    Tiff(static_cast<std::size_t>(tiff), static_cast<std::size_t>(tiff + tiffSize), {42});
  }

  // Minolta's raw: blocks of a 4-byte name and a size, up to the TTW block, a TIFF structure.
  void Mrw() {
    if (photo_.size() < 16) return;
    const std::uint64_t end = U32(4, true);
    std::uint64_t at = 16;  // past the header and the first block's
    if (at > end) return;
    std::size_t block = 8;
    while (!StartsWith(photo_.subspan(block + 1), "TTW")) {
      const std::uint64_t size = U32(block + 4, true);
      if (size > end - at) return;
      at += size;
      if (end - at < 8) return;
      at += 8;
      if (at > photo_.size()) return;
      block = static_cast<std::size_t>(at - 8);
    }
    const std::size_t size = U32(block + 4, true);
    if (size > photo_.size() - block - 8) return;
    Tiff(block + 8, block + 8 + size, {42});
  }

 private:
  std::uint16_t U16(std::size_t at, bool big) const {
    return static_cast<std::uint16_t>(big ? photo_[at] << 8 | photo_[at + 1]
                                          : photo_[at] | photo_[at + 1] << 8);
  }
  std::uint32_t U32(std::size_t at, bool big) const {
    const std::uint32_t high = U16(at + (big ? 0 : 2), big), low = U16(at + (big ? 2 : 0), big);
    return high << 16 | low;
  }

  static std::uint64_t TypeSize(std::uint16_t type) {
    switch (type) {
      case 3:  // SHORT
      case 8:  // SSHORT
        return 2;
      case 4:   // LONG
      case 9:   // SLONG
      case 11:  // FLOAT
      case 13:  // IFD
        return 4;
      case 5:   // RATIONAL
      case 10:  // SRATIONAL
      case 12:  // DOUBLE
        return 8;
      default:  // the byte types, and the types Exiv2 does not know, which it counts as bytes
        return 1;
    }
  }

  bool IsChunk(std::size_t at, std::string_view name) const {
    for (std::size_t i = 0; i < 4; ++i) {
      if (std::toupper(photo_[at + i]) != name[i]) return false;
    }
    return true;
  }

  // A PNG text chunk of `type` (at `typeAt`) with its keyword, its fields and its text, as
  // Exiv2's PngChunk reads them.
  void PngText(std::size_t typeAt, std::string_view type, std::span<const std::uint8_t> data) {
    const std::size_t keyEnd = Find(data, std::string_view("\0", 1));
    if (keyEnd == std::string_view::npos) return;
    const std::string_view key(reinterpret_cast<const char*>(data.data()), keyEnd);
    const bool xmp = key.starts_with("XML:com.adobe.xmp");
    const bool rawXmp = key.starts_with("Raw profile type xmp");
    const bool rawOther = key.starts_with("Raw profile type iptc") ||
                          key.starts_with("Raw profile type exif") ||
                          key.starts_with("Raw profile type APP1");
    if (!xmp && !rawXmp && !rawOther) return;
    std::span<const std::uint8_t> text;
    bool deflated = false;
    if (type == "tEXt") {
      text = data.subspan(keyEnd + 1);
    } else if (type == "zTXt") {
      if (data.size() < keyEnd + 2 || data[keyEnd + 1] != 0) return;
      text = data.subspan(keyEnd + 2);
      deflated = true;
    } else {
      if (data.size() < keyEnd + 3 || data[keyEnd + 1] > 1 || data[keyEnd + 2] != 0) return;
      const auto fields = data.subspan(keyEnd + 3);
      const std::size_t language = Find(fields, std::string_view("\0", 1));
      if (language == std::string_view::npos) return;
      const std::size_t translated = Find(fields.subspan(language + 1), std::string_view("\0", 1));
      if (translated == std::string_view::npos) return;
      text = fields.subspan(language + 1 + translated + 1);
      deflated = data[keyEnd + 1] == 1;
    }
    // What Exiv2 parses: the text, or the bytes its hex stands for, half as many.
    const std::size_t most = xmp ? kLimit : 2 * kLimit;
    if (deflated) {
      // Within Exiv2's bound for it, or damaged (and so failing Exiv2's read as it did before).
      if (InflateCap(text.size()) <= most ||
          Inflate(text, most, [](auto) { return true; }) != Inflated::kMore) {
        return;
      }
    } else if (text.size() <= most) {
      return;
    }
    const char renamed = static_cast<char>(photo_[typeAt] ^ 0x20);
    Put(typeAt, std::string_view(&renamed, 1));
    if (!rawOther) xmp_.push_back({text, deflated, rawXmp});
  }

  void Put(std::size_t at, std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      edits_.emplace_back(at + i, static_cast<std::uint8_t>(bytes[i]));
    }
  }

  std::span<const std::uint8_t> photo_;
  std::vector<std::pair<std::size_t, std::uint8_t>> edits_;
  std::vector<HiddenXmp> xmp_;
};

// ImageMagick's raw profile, as Exiv2's PngChunk::readRawProfile reads one: past the first byte
// to the end of the line (the profile's name), past blanks to its length in decimal, one byte on,
// then that many bytes in lower-case hex, anything else between the digits skipped.
std::optional<std::vector<std::uint8_t>> ReadRawProfile(std::span<const std::uint8_t> text) {
  std::size_t at = 1;
  while (at < text.size() && text[at] != '\n') ++at;
  if (++at >= text.size()) return std::nullopt;
  while (at < text.size() && (text[at] == '\0' || text[at] == ' ' || text[at] == '\n')) ++at;
  std::size_t length = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    if (length > text.size()) return std::nullopt;
    length = 10 * length + static_cast<std::size_t>(text[at++] - '0');
  }
  if (++at >= text.size() || length > (text.size() - at) / 2) return std::nullopt;
  auto nibble = [](std::uint8_t c) -> int {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  std::vector<std::uint8_t> out;
  out.reserve(length);
  int high = -1;
  while (out.size() < length) {
    if (at >= text.size() || text[at] == '\0') return std::nullopt;
    const int value = nibble(text[at++]);
    if (value < 0) continue;
    if (high < 0) {
      high = value;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | value));
      high = -1;
    }
  }
  return out;
}

}  // namespace

BoundedPhoto BoundMetadataBlocks(CodecId codec, std::span<const std::uint8_t> photo) {
  Scan scan(photo);
  switch (codec) {
    case CodecId::kJpeg:
      scan.Jpeg(0, photo.size());
      break;
    case CodecId::kPng:
      scan.Png();
      break;
    case CodecId::kTiff:
      scan.Tiff(0, photo.size(), {42});
      break;
    case CodecId::kWebp:
      scan.Webp();
      break;
    case CodecId::kJp2:
      scan.Jp2();
      break;
    case CodecId::kStb:
      if (StartsWith(photo, "8BPS")) scan.Psd();
      break;
    case CodecId::kRaw:  // the raw formats photo_text.cpp reads, by the same signatures
      if (StartsWith(photo, "FUJIFILMCCD-RAW")) {
        scan.Raf();
      } else if (StartsWith(photo, std::string_view("\0MRM", 4))) {
        scan.Mrw();
      } else if (StartsWith(photo, "IIRO") || StartsWith(photo, "IIRS") ||
                 StartsWith(photo, "MMOR")) {
        scan.Tiff(0, photo.size(), {0x4f52, 0x5352});
      } else if (StartsWith(photo, std::string_view("IIU\0", 4))) {
        scan.Tiff(0, photo.size(), {0x55}, false, true);
      }
      break;
    case CodecId::kGif:
    case CodecId::kMng:
    case CodecId::kHeif:
      break;
  }
  return std::move(scan).Done();
}

std::optional<std::vector<std::uint8_t>> UnpackHiddenXmp(const HiddenXmp& hidden,
                                                         const std::function<bool()>& stop) {
  std::vector<std::uint8_t> text;
  if (hidden.deflated) {
    bool stopped = false;
    const Inflated how = Inflate(hidden.stored, InflateCap(hidden.stored.size()), [&](auto piece) {
      text.insert(text.end(), piece.begin(), piece.end());
      stopped = stop();
      return !stopped;
    });
    if (how != Inflated::kWhole || stopped) return std::nullopt;
  } else {
    text.assign(hidden.stored.begin(), hidden.stored.end());
  }
  if (!hidden.hex) return text;
  if (stop()) return std::nullopt;
  return ReadRawProfile(text);
}

}  // namespace lumetry::imaging
