// BMP, TGA, PNM (P1 to P6), PSD, Radiance HDR and Softimage PIC through stb_image. stb reads
// only the binary grey and colour PNM kinds (P5, P6); the plain-text kinds (P1 to P3) and the
// packed bitmap (P4) are read here, as no Debian library we link reads them. stb keeps
// its failure text per thread and we never touch its global flip switches, so decodes on
// several threads do not meet. 16-bit samples come out as 8 bits, HDR tone-mapped by stb.
// Any stb complaint refuses the file (stb has no "partly decoded" outcome). Bytes missing from
// a file cut short read as zero; a BMP pixel that names a colour past its palette shows black,
// and the picture's damage says how many did.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_PNM
#define STBI_ONLY_PSD
#define STBI_ONLY_HDR
#define STBI_ONLY_PIC
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb_image.h>
#if defined(__clang__)
#pragma clang diagnostic pop
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "imaging/codecs/codec.h"
#include "imaging/decode_watch.h"
#include "imaging/memory_reader.h"
#include "imaging/pixels/pixels.h"

namespace lumetry::imaging {
namespace {

bool StartsWith(std::span<const std::uint8_t> head, std::string_view text) {
  return head.size() >= text.size() && std::memcmp(head.data(), text.data(), text.size()) == 0;
}

std::uint32_t Little16(std::span<const std::uint8_t> head, std::size_t at) {
  return head[at] | head[at + 1] << 8;
}

std::uint32_t Little32(std::span<const std::uint8_t> head, std::size_t at) {
  return Little16(head, at) | Little16(head, at + 2) << 16;
}

bool IsBmp(std::span<const std::uint8_t> head) {
  if (head.size() < 18 || !StartsWith(head, "BM")) return false;
  // The info header size tells the BMP variants apart; text that starts with "BM" fails here.
  const std::uint32_t infoSize =
      head[14] | head[15] << 8 | head[16] << 16 | static_cast<std::uint32_t>(head[17]) << 24;
  return infoSize == 12 || infoSize == 40 || infoSize == 56 || infoSize == 64 || infoSize == 108 ||
         infoSize == 124;
}

bool IsPnm(std::span<const std::uint8_t> head) {
  return head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' &&
         (head[2] == ' ' || head[2] == '\t' || head[2] == '\n' || head[2] == '\r' ||
          head[2] == '#');
}

// TGA has no signature, so every header field is checked for sense; this codec is asked late so
// that it never takes a file another codec recognises.
bool IsTga(std::span<const std::uint8_t> head) {
  if (head.size() < 18) return false;
  const int mapType = head[1], type = head[2];
  const std::uint32_t mapLength = Little16(head, 5);
  const int mapBits = head[7];
  const std::uint32_t width = Little16(head, 12), height = Little16(head, 14);
  const int bits = head[16], descriptor = head[17];
  if (mapType > 1 || width == 0 || height == 0) return false;
  if ((descriptor & 0xc0) != 0) return false;  // interleaving, never used
  switch (type) {
    case 1:
    case 9:  // colour-mapped
      if (mapType != 1 || mapLength == 0) return false;
      if (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32) return false;
      return bits == 8 || bits == 16;
    case 2:
    case 10:  // true colour
      if (mapType == 1 && mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32) {
        return false;
      }
      return bits == 15 || bits == 16 || bits == 24 || bits == 32;
    case 3:
    case 11:  // grey
      return mapType == 0 && (bits == 8 || bits == 16);
    default:
      return false;
  }
}

bool Sniff(std::span<const std::uint8_t> head) {
  return IsBmp(head) || IsPnm(head) || StartsWith(head, "8BPS") ||
         StartsWith(head, "#?RADIANCE\n") || StartsWith(head, "#?RGBE\n") ||
         StartsWith(head, "\x53\x80\xf6\x34") || IsTga(head);
}

// The PNM kinds stb does not read. Samples are scaled from 0..maxval to 0..255; in bitmaps
// (P1, P4) a set bit is black.
class PlainPnmReader {
 public:
  explicit PlainPnmReader(std::span<const std::uint8_t> data) : data_(data) {}

  // Reads and checks the header of any PNM kind. stb parses the binary kinds' header again,
  // but its number reader overflows on long digit runs, so those are refused here first.
  Status ReadHeader() {
    kind_ = static_cast<char>(data_[1]);
    position_ = 2;
    const bool bitmap = kind_ == '1' || kind_ == '4';
    width_ = Number();
    height_ = Number();
    maxval_ = bitmap ? 1 : Number();
    if (width_ < 0 || height_ < 0 || maxval_ < 0) {
      return position_ >= data_.size() ? Truncated() : DecodeError("the PNM header is corrupt");
    }
    if (width_ == 0 || height_ == 0 || width_ > kMaxSide || height_ > kMaxSide || maxval_ == 0 ||
        maxval_ > 65535) {
      return DecodeError("the PNM header is corrupt");
    }
    return {};
  }

  Result<Image> Read(const LoadOptions& options, DecodeWatch& watch) {
    if (auto header = ReadHeader(); !header) return header.error();
    const char kind = kind_;
    const long width = width_, height = height_, maxval = maxval_;
    const int channels = kind == '3' ? 3 : 1;
    if (auto fits = CheckPixelBudget(static_cast<std::uint64_t>(width),
                                     static_cast<std::uint64_t>(height), channels, options);
        !fits) {
      return fits.error();
    }
    watch.SetPixels(static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height));
    // A few header bytes must not make us allocate a large picture: the file has to be able to
    // hold the samples before any memory goes to them. Bitmaps take a bit per sample; plain
    // files at least one digit per bit and a digit and a blank per other sample.
    const std::uint64_t samples =
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * channels;
    const std::uint64_t rest = data_.size() > position_ ? data_.size() - position_ : 0;
    const std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
    const std::uint64_t needed = kind == '4'   ? std::uint64_t{rowBytes} * height + 1
                                 : kind == '1' ? samples
                                               : 2 * samples - 1;
    if (rest < needed) return Truncated();
    Image image = NewImage(static_cast<int>(width), static_cast<int>(height), channels);
    if (kind == '4') {
      ++position_;  // the one whitespace byte after the header
      for (long y = 0; y < height; ++y) {
        const std::uint8_t* bits = data_.data() + position_ + rowBytes * y;
        std::uint8_t* out = image.row(static_cast<int>(y));
        for (long x = 0; x < width; ++x) out[x] = (bits[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
      }
      return image;
    }
    // Text is slow to parse: a plain file of a large picture takes seconds, so look at the
    // stop token now and then.
    constexpr std::size_t kSamplesPerStopCheck = std::size_t{1} << 20;
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
      if (i % kSamplesPerStopCheck == 0 && watch.Stop()) return watch.Why();
      long value;
      if (kind == '1') {  // digits may follow each other without a space
        SkipSpace();
        if (position_ >= data_.size()) return Truncated();
        const std::uint8_t c = data_[position_++];
        if (c != '0' && c != '1') return DecodeError("the PNM data is corrupt");
        value = c == '1' ? 0 : 255;
      } else {
        value = Number();
        if (value < 0) return Truncated();
        value = std::min(value, maxval) * 255 / maxval;
      }
      image.pixels[i] = static_cast<std::uint8_t>(value);
    }
    return image;
  }

 private:
  static Error Truncated() { return DecodeError("the file ends early (truncated PNM)"); }

  void SkipSpace() {
    while (position_ < data_.size()) {
      const std::uint8_t c = data_[position_];
      if (c == '#') {
        while (position_ < data_.size() && data_[position_] != '\n') ++position_;
      } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        ++position_;
      } else {
        return;
      }
    }
  }

  // The next decimal number, or -1 when there is none; values are capped so they cannot overflow.
  long Number() {
    SkipSpace();
    long value = -1;
    while (position_ < data_.size() && data_[position_] >= '0' && data_[position_] <= '9') {
      value = std::min<long>((value < 0 ? 0 : value) * 10 + (data_[position_] - '0'), INT_MAX);
      ++position_;
    }
    return value;
  }

  static constexpr long kMaxSide = 1 << 24;  // stb's own limit

  std::span<const std::uint8_t> data_;
  std::size_t position_ = 0;
  char kind_ = 0;
  long width_ = 0, height_ = 0, maxval_ = 0;
};

struct StbFree {
  void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

// stb reads the file through these rather than from memory. From memory, a read of several
// bytes that the file cannot fill leaves stb's buffer as it was: a TGA's rows, a binary PNM's
// samples, an HDR pixel in a stack variable, and whatever memory held there reached the
// copies. Through them, the part of a read past the end of the file is zeros, as every single
// byte stb reads past the end already is.
int ReadPadded(void* user, char* out, int size) {
  auto& input = *static_cast<MemoryReader*>(user);
  const std::size_t wanted = size > 0 ? static_cast<std::size_t>(size) : 0;
  const std::size_t given = input.Read(out, wanted);
  std::memset(out + given, 0, wanted - given);
  return static_cast<int>(given);
}

void SkipInput(void* user, int count) {
  auto& input = *static_cast<MemoryReader*>(user);
  if (count >= 0) {
    input.Skip(static_cast<std::uint64_t>(count));
  } else {
    input.Seek(std::max<std::int64_t>(static_cast<std::int64_t>(input.tell()) + count, 0));
  }
}

int AtEnd(void* user) { return static_cast<MemoryReader*>(user)->remaining() == 0; }

constexpr stbi_io_callbacks kPaddedInput = {ReadPadded, SkipInput, AtEnd};

// A BMP that stb is better handed in another form, and why.
struct BmpRepair {
  std::vector<std::uint8_t> file;  // empty when the photo's own bytes serve
  std::string damage;
};

// stb looks a BMP's colours up in a table on its stack, filled only with the entries it read,
// so a pixel naming a colour past them took whatever the stack held. It also reads an OS/2
// palette four entries short (none at all of a 1-bit one's two), so a sound file lost its last
// colours that way. When any pixel names a colour stb would not have read, stb is handed a copy
// whose palette runs on to the highest colour named: the file's own entries, then black. The
// damage counts the pixels that named a colour the file does not have.
Result<BmpRepair> RepairBmpPalette(std::span<const std::uint8_t> data) {
  // The header fields stb reads; files it refuses anyway are left to it.
  if (data.size() < 34) return BmpRepair{};
  const std::uint32_t offset = Little32(data, 10), header = Little32(data, 14);
  const bool os2 = header == 12;
  if (header != 12 && header != 40 && header != 56 && header != 108 && header != 124) {
    return BmpRepair{};
  }
  const std::uint32_t width = os2 ? Little16(data, 18) : Little32(data, 18);
  const std::uint32_t storedHeight = os2 ? Little16(data, 20) : Little32(data, 22);
  const int bits = static_cast<int>(Little16(data, os2 ? 24 : 28));
  const std::uint32_t compression = os2 ? 0 : Little32(data, 30);
  if ((bits != 1 && bits != 4 && bits != 8) || compression != 0 || offset > INT_MAX) {
    return BmpRepair{};
  }
  const std::int64_t height =
      os2 ? storedHeight
          : std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(storedHeight)));
  const std::int64_t entryBytes = os2 ? 3 : 4;
  const std::int64_t paletteAt = 14 + static_cast<std::int64_t>(header);
  // The entries the file holds before its pixels, and (in stb's own arithmetic) those stb reads.
  const std::int64_t present = std::max<std::int64_t>(offset - paletteAt, 0) / entryBytes;
  const std::int64_t read = os2 ? (static_cast<std::int64_t>(offset) - 14 - 24) / 3
                                : (static_cast<std::int64_t>(offset) - paletteAt) >> 2;
  if (read == 0 || read > 256) return BmpRepair{};  // stb refuses the file
  // Nothing to look at, and a row of no bytes would walk the height without moving.
  if (width == 0 || height == 0) return BmpRepair{};
  if (present == 0) return DecodeError("the picture data is corrupt: the BMP has no palette");

  // The colour each pixel names, as stb reads them: row by row from the offset, each row padded
  // to 4 bytes, and zero past the end of the file.
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * bits + 7) / 8;
  const std::size_t stride = (rowBytes + 3) / 4 * 4;
  int highest = 0;
  std::uint64_t pastPalette = 0;
  for (std::int64_t y = 0; y < height; ++y) {
    const std::size_t rowAt = offset + stride * static_cast<std::size_t>(y);
    if (rowAt >= data.size()) break;
    const std::uint8_t* row = data.data() + rowAt;
    const std::size_t available = std::min(rowBytes, data.size() - rowAt);
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t byte = static_cast<std::size_t>(x) * bits / 8;
      if (byte >= available) break;
      const int shift = 8 - bits - static_cast<int>(x * bits % 8);
      const int index = row[byte] >> shift & ((1 << bits) - 1);
      highest = std::max(highest, index);
      pastPalette += index >= present;
    }
  }
  BmpRepair repair;
  if (highest < read) return repair;

  const std::int64_t entries =
      std::min<std::int64_t>(std::max<std::int64_t>(present, highest + 1), 256);
  const std::int64_t kept = std::min(present, entries);
  // stb counts an OS/2 palette from 12 bytes further on: that many more before the pixels.
  const std::int64_t pixelsAt = paletteAt + entries * entryBytes + (os2 ? 12 : 0);
  const std::size_t palettePart =
      std::min(static_cast<std::size_t>(paletteAt + kept * entryBytes), data.size());
  repair.file.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(palettePart));
  repair.file.resize(static_cast<std::size_t>(pixelsAt), 0);
  if (offset < data.size()) {
    repair.file.insert(repair.file.end(), data.begin() + offset, data.end());
  }
  for (int i = 0; i < 4; ++i) repair.file[10 + i] = static_cast<std::uint8_t>(pixelsAt >> (8 * i));
  if (pastPalette > 0) {
    repair.damage =
        "the BMP's palette has " + GroupedCount(present) + " colours, but " +
        (pastPalette == 1
             ? std::string("1 pixel names a colour past its end: it shows black")
             : GroupedCount(pastPalette) + " pixels name colours past its end: they show black");
  }
  return repair;
}

Result<Image> Decode(std::span<const std::uint8_t> data, const LoadOptions& options) {
  if (data.size() > static_cast<std::size_t>(INT_MAX)) return DecodeError("the file is too large");
  DecodeWatch watch(options);
  if (IsPnm(data)) {
    PlainPnmReader pnm(data);
    if (data[1] <= '4') return pnm.Read(options, watch);
    if (auto header = pnm.ReadHeader(); !header) return header.error();
  }
  int width = 0, height = 0, components = 0, dotsPerInch = 0;
  MemoryReader header(data);
  if (!stbi_info_from_callbacks(&kPaddedInput, &header, &width, &height, &components)) {
    const char* reason = stbi_failure_reason();
    return DecodeError(std::string("the picture header is unreadable: ") +
                       (reason ? reason : "unknown format"));
  }
  // stb reports a top-down BMP's height as negative here (its loader flips the sign itself).
  if (height < 0 && height != INT_MIN) height = -height;
  // stb may work in float (HDR) or 16 bits internally: allow for that next to the result.
  if (auto fits = CheckPixelBudget(width > 0 ? width : 0, height > 0 ? height : 0,
                                   static_cast<std::uint64_t>(components > 0 ? components : 4) * 5,
                                   options);
      !fits) {
    return fits.error();
  }
  if (watch.Stop()) return watch.Why();

  BmpRepair bmp;
  if (IsBmp(data)) {
    auto repair = RepairBmpPalette(data);
    if (!repair) return repair.error();
    bmp = std::move(repair).value();
  }
  MemoryReader input(bmp.file.empty() ? data : std::span<const std::uint8_t>(bmp.file));
  std::unique_ptr<stbi_uc, StbFree> pixels(
      stbi_load_from_callbacks(&kPaddedInput, &input, &width, &height, &components, 0));
  if (!pixels) {
    const char* reason = stbi_failure_reason();
    return DecodeError(std::string("the picture data is corrupt: ") +
                       (reason ? reason : "unreadable data"));
  }
  if (components < 1 || components > 4 || width <= 0 || height <= 0) {
    return DecodeError("the picture data is corrupt: unexpected layout");
  }

  // stb ignores a BMP's stated resolution (pixels per metre); read it from the info header.
  if (IsBmp(data) && data.size() >= 46 && (data[14] | data[15] << 8) >= 40) {
    const std::uint32_t perMetre =
        data[38] | data[39] << 8 | data[40] << 16 | static_cast<std::uint32_t>(data[41]) << 24;
    if (perMetre > 0 && perMetre < 1000000) dotsPerInch = static_cast<int>(perMetre * 0.0254 + 0.5);
  }
  const std::size_t count = static_cast<std::size_t>(width) * height;
  const bool alpha = components == 2 || components == 4;
  const int colours = alpha ? components - 1 : components;
  Image image = NewImage(width, height, colours);
  if (alpha) {
    CompositeOverWhite(pixels.get(), image.pixels.data(), count, colours);
  } else {
    std::memcpy(image.pixels.data(), pixels.get(), image.pixels.size());
  }
  image.dotsPerInch = dotsPerInch;
  image.damage = std::move(bmp.damage);
  return image;
}

}  // namespace

const Codec kStbCodec = {CodecId::kStb, "BMP/TGA/PNM/PSD/HDR/PIC", Sniff, Decode};

}  // namespace lumetry::imaging
