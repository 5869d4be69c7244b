// HEIF, HEIC and AVIF through libheif: the primary picture, with the file's rotation and
// mirroring applied (libheif does that unless told not to), alpha blended over white. Any
// libheif error refuses the file; it has no warnings to weigh.
#include <libheif/heif.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/codecs/codec.h"
#include "imaging/decode_watch.h"
#include "imaging/memory_reader.h"
#include "imaging/pixels/pixels.h"

namespace lumetry::imaging {
namespace {

// Brands of the still-picture files libheif reads. Video brands (isom, mp42, ...) and camera
// raw (crx) are not ours.
constexpr std::string_view kBrands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis",
                                        "mif1", "mif2", "msf1", "avif", "avis"};

bool KnownBrand(const std::uint8_t* p) {
  const std::string_view brand(reinterpret_cast<const char*>(p), 4);
  for (std::string_view known : kBrands) {
    if (brand == known) return true;
  }
  return false;
}

struct ContextFree {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
  void operator()(heif_image* image) const { heif_image_release(image); }
};

Error HeifError(const heif_error& error) {
  std::string detail = error.message ? error.message : "unreadable data";
  while (!detail.empty() && std::isspace(static_cast<unsigned char>(detail.back())))
    detail.pop_back();
  // libheif says this when a file's claims exceed its limits or an allocation they ask for
  // fails: the file's fault, not a reason to stop the whole run.
  if (error.code == heif_error_Memory_allocation_error) {
    return DecodeError("the picture would need too much memory: " + detail, ErrorKind::kTooLarge);
  }
  if (error.subcode == heif_suberror_End_of_data) {
    return DecodeError("the file ends early (truncated HEIF): " + detail);
  }
  if (error.code == heif_error_Unsupported_feature ||
      error.code == heif_error_Unsupported_filetype) {
    return DecodeError("this kind of HEIF cannot be shown: " + detail);
  }
  return DecodeError("HEIF data is corrupt: " + detail);
}

void InitialiseOnce() {
  // Reference-counted in libheif; done once for the life of the program.
  static const bool done = [] {
    heif_init(nullptr);
    return true;
  }();
  (void)done;
}

// Items a file may list (each grid tile of the picture is one, beside thumbnails, EXIF and
// depth maps). A phone's 12 MP photo has about 50, a 48 MP one about 200; libheif decodes each
// tile with a decoder of its own, and a grid of tens of thousands of tiny tiles costs minutes.
constexpr std::uint64_t kMaxItems = 4096;

// No coded picture (a grid tile is smaller still) is larger than the picture it makes, give or
// take the encoder's block padding (libheif's own encoder codes a 4 x 4 picture as a 64 x 64
// tile).
constexpr std::uint64_t kCodingSlack = 256;

// Items nest (a grid's tiles, an identity item's source); libheif stops a deeper path itself.
constexpr int kMaxNesting = 8;

using Bytes = std::span<const std::uint8_t>;

struct Box {
  std::string_view type;
  Bytes body;
};

// The boxes that fill `data` one after another, up to the first whose size does not fit, and
// no more than `most` of them.
std::vector<Box> Boxes(Bytes data, std::size_t most = SIZE_MAX) {
  std::vector<Box> boxes;
  MemoryReader input(data);
  while (input.remaining() >= 8 && boxes.size() < most) {
    const std::size_t start = input.tell();
    std::uint64_t size = *input.ReadU32(ByteOrder::kBigEndian);
    const std::string_view type(reinterpret_cast<const char*>(data.data() + input.tell()), 4);
    input.Skip(4);
    if (size == 1) {
      if (input.remaining() < 8) break;
      size = std::uint64_t{*input.ReadU32(ByteOrder::kBigEndian)} << 32 |
             *input.ReadU32(ByteOrder::kBigEndian);
    } else if (size == 0) {
      size = data.size() - start;
    }
    const std::size_t header = input.tell() - start;
    if (size < header || size > data.size() - start) break;
    boxes.push_back({type, data.subspan(input.tell(), static_cast<std::size_t>(size) - header)});
    input.Seek(static_cast<std::int64_t>(start + size));
  }
  return boxes;
}

// A big-endian number of 0, 1, 2, 4 or 8 bytes, as the item location box sizes its fields.
std::optional<std::uint64_t> ReadNumber(MemoryReader& input, unsigned bytes) {
  if (bytes != 0 && bytes != 1 && bytes != 2 && bytes != 4 && bytes != 8) return std::nullopt;
  if (input.remaining() < bytes) return std::nullopt;
  std::uint64_t value = 0;
  for (unsigned i = 0; i < bytes; ++i) {
    std::uint8_t byte = 0;
    input.Read(&byte, 1);
    value = value << 8 | byte;
  }
  return value;
}

// An item ID: 16 bits in the boxes' version 0 (and iloc's version 1), 32 bits after.
std::optional<std::uint64_t> ReadId(MemoryReader& input, bool wide) {
  return ReadNumber(input, wide ? 4 : 2);
}

struct Extent {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // 0: to the end of the data
};

struct Item {
  std::string_view type;
  bool located = false;
  bool inIdat = false;  // construction method 1; else 0, offsets in the file
  std::vector<Extent> extents;
  std::vector<std::uint32_t> properties;  // ipco positions, from 1
  std::vector<std::uint32_t> sources;     // 'dimg': a grid's tiles, an overlay's layers
  std::vector<std::uint32_t> auxiliaryOf;
};

// The part of a HEIF file's meta box that says which pictures its primary picture is made of
// and how large each is stated to be. Anything that cannot be read is left out: libheif then
// says what is wrong with the file, this only looks for sizes that disagree.
struct ItemTable {
  std::uint64_t listed = 0;  // the entry count of iinf
  std::uint32_t primary = 0;
  std::map<std::uint32_t, Item> items;
  std::vector<Box> properties;
  Bytes idat;
};

void ReadItemInfo(Bytes body, ItemTable& table) {
  MemoryReader input(body);
  std::uint8_t version = 0;
  input.Read(&version, 1);
  input.Skip(3);
  table.listed = ReadId(input, version != 0).value_or(0);
  for (const Box& entry : Boxes(body.subspan(input.tell()), kMaxItems)) {
    if (entry.type != "infe" || entry.body.size() < 4 || entry.body[0] < 2) continue;
    MemoryReader infe(entry.body);
    infe.Skip(4);
    const auto id = ReadId(infe, entry.body[0] >= 3);
    infe.Skip(2);  // protection index
    if (!id || infe.remaining() < 4) continue;
    table.items[static_cast<std::uint32_t>(*id)].type =
        std::string_view(reinterpret_cast<const char*>(entry.body.data() + infe.tell()), 4);
  }
}

void ReadLocations(Bytes body, ItemTable& table) {
  MemoryReader input(body);
  std::uint8_t head[6] = {};
  if (input.Read(head, sizeof head) != sizeof head) return;
  const std::uint8_t version = head[0];
  const unsigned offsetSize = head[4] >> 4, lengthSize = head[4] & 15;
  const unsigned baseSize = head[5] >> 4, indexSize = version >= 1 ? head[5] & 15 : 0;
  const auto count = ReadId(input, version >= 2);
  for (std::uint64_t i = 0; count && i < std::min<std::uint64_t>(*count, kMaxItems); ++i) {
    const auto id = ReadId(input, version >= 2);
    const auto method = version >= 1 ? ReadNumber(input, 2) : std::uint64_t{0};
    const auto reference = ReadNumber(input, 2);
    const auto base = ReadNumber(input, baseSize);
    const auto extents = ReadNumber(input, 2);
    if (!id || !method || !reference || !base || !extents) return;
    Item located;
    located.inIdat = (*method & 15) == 1;
    // Another file (a data reference) or another item's data: libheif reads neither.
    located.located = *reference == 0 && (*method & 15) <= 1;
    // Each extent takes at least a byte, but for fields of no size (all at offset 0, to the
    // end): a count only a hostile file has.
    if (indexSize + offsetSize + lengthSize == 0 && *extents > 1) return;
    for (std::uint64_t e = 0; e < *extents; ++e) {
      if (!ReadNumber(input, indexSize)) return;
      const auto offset = ReadNumber(input, offsetSize);
      const auto length = ReadNumber(input, lengthSize);
      if (!offset || !length || *offset > UINT64_MAX - *base) return;
      located.extents.push_back({*base + *offset, *length});
    }
    Item& item = table.items[static_cast<std::uint32_t>(*id)];
    item.located = located.located;
    item.inIdat = located.inIdat;
    item.extents = std::move(located.extents);
  }
}

void ReadReferences(Bytes body, ItemTable& table) {
  if (body.size() < 4) return;
  const bool wide = body[0] != 0;
  for (const Box& reference : Boxes(body.subspan(4), kMaxItems)) {
    MemoryReader input(reference.body);
    const auto from = ReadId(input, wide);
    const auto count = ReadNumber(input, 2);
    if (!from || !count) continue;
    std::vector<std::uint32_t> to;
    for (std::uint64_t i = 0; i < *count; ++i) {
      const auto id = ReadId(input, wide);
      if (!id) break;
      to.push_back(static_cast<std::uint32_t>(*id));
    }
    Item& item = table.items[static_cast<std::uint32_t>(*from)];
    if (reference.type == "dimg") {
      item.sources.insert(item.sources.end(), to.begin(), to.end());
    } else if (reference.type == "auxl") {
      item.auxiliaryOf.insert(item.auxiliaryOf.end(), to.begin(), to.end());
    }
  }
}

void ReadAssociations(Bytes body, ItemTable& table) {
  MemoryReader input(body);
  std::uint8_t head[4] = {};
  if (input.Read(head, sizeof head) != sizeof head) return;
  const bool wideIndex = (head[3] & 1) != 0;
  const auto count = input.ReadU32(ByteOrder::kBigEndian);
  for (std::uint64_t i = 0; count && i < std::min<std::uint64_t>(*count, kMaxItems); ++i) {
    const auto id = ReadId(input, head[0] >= 1);
    const auto associations = ReadNumber(input, 1);
    if (!id || !associations) return;
    Item& item = table.items[static_cast<std::uint32_t>(*id)];
    for (std::uint64_t a = 0; a < *associations; ++a) {
      const auto entry = ReadNumber(input, wideIndex ? 2 : 1);
      if (!entry) return;
      item.properties.push_back(static_cast<std::uint32_t>(*entry & (wideIndex ? 0x7fff : 0x7f)));
    }
  }
}

ItemTable ReadItemTable(Bytes data) {
  ItemTable table;
  for (const Box& top : Boxes(data)) {
    if (top.type != "meta" || top.body.size() < 4) continue;
    for (const Box& box : Boxes(top.body.subspan(4))) {
      MemoryReader input(box.body);
      if (box.type == "iinf") {
        ReadItemInfo(box.body, table);
      } else if (box.type == "pitm" && input.Skip(4) == 4) {
        table.primary = static_cast<std::uint32_t>(ReadId(input, box.body[0] != 0).value_or(0));
      } else if (box.type == "iloc") {
        ReadLocations(box.body, table);
      } else if (box.type == "iref") {
        ReadReferences(box.body, table);
      } else if (box.type == "idat") {
        table.idat = box.body;
      } else if (box.type == "iprp") {
        for (const Box& part : Boxes(box.body)) {
          if (part.type == "ipco") table.properties = Boxes(part.body);
          if (part.type == "ipma") ReadAssociations(part.body, table);
        }
      }
    }
    break;
  }
  return table;
}

// The item's data, its extents joined, up to `limit` bytes; empty when it cannot be read.
std::vector<std::uint8_t> ItemData(const ItemTable& table, Bytes file, const Item& item,
                                   std::size_t limit = SIZE_MAX) {
  std::vector<std::uint8_t> joined;
  if (!item.located) return joined;
  const Bytes from = item.inIdat ? table.idat : file;
  for (const Extent& extent : item.extents) {
    if (extent.offset > from.size()) return {};
    const std::uint64_t available = from.size() - extent.offset;
    const std::uint64_t length = extent.length == 0 ? available : extent.length;
    if (length > available) return {};
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(length, limit - joined.size()));
    const auto start = from.begin() + static_cast<std::ptrdiff_t>(extent.offset);
    joined.insert(joined.end(), start, start + static_cast<std::ptrdiff_t>(take));
    if (joined.size() == limit) break;
  }
  return joined;
}

// The body of the item's first property of `type`.
std::optional<Bytes> Property(const ItemTable& table, const Item& item, std::string_view type) {
  for (const std::uint32_t index : item.properties) {
    if (index >= 1 && index <= table.properties.size() &&
        table.properties[index - 1].type == type) {
      return table.properties[index - 1].body;
    }
  }
  return std::nullopt;
}

struct Size {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  // Saturates: a coded stream may state sides of up to 2^32.
  std::uint64_t area() const {
    return height != 0 && width > UINT64_MAX / height ? UINT64_MAX : width * height;
  }
};

std::string Describe(Size size) {
  return std::to_string(size.width) + " x " + std::to_string(size.height);
}

// The size of the item's image spatial extents property, when it has one.
std::optional<Size> StatedSize(const ItemTable& table, const Item& item) {
  const auto ispe = Property(table, item, "ispe");
  if (!ispe) return std::nullopt;
  MemoryReader input(*ispe);
  input.Skip(4);
  const auto width = input.ReadU32(ByteOrder::kBigEndian);
  const auto height = input.ReadU32(ByteOrder::kBigEndian);
  if (!width || !height) return std::nullopt;
  return Size{*width, *height};
}

// Reads a coded stream's header bit by bit, most significant first.
class BitReader {
 public:
  explicit BitReader(Bytes data) : data_(data) {}
  bool ok() const { return ok_; }
  std::uint64_t Bits(unsigned count) {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < count; ++i) value = value << 1 | Bit();
    return value;
  }
  // Exp-Golomb (HEVC's ue(v)).
  std::uint64_t Golomb() {
    unsigned zeros = 0;
    while (ok_ && Bit() == 0) {
      if (++zeros > 31) ok_ = false;
    }
    return ok_ ? (std::uint64_t{1} << zeros) - 1 + Bits(zeros) : 0;
  }
  // AV1's uvlc(): like Exp-Golomb, but 32 or more zeros mean 2^32 - 1.
  std::uint64_t Uvlc() {
    unsigned zeros = 0;
    while (ok_ && Bit() == 0) ++zeros;
    if (zeros >= 32) return (std::uint64_t{1} << 32) - 1;
    return (std::uint64_t{1} << zeros) - 1 + Bits(zeros);
  }

 private:
  unsigned Bit() {
    if (position_ >= data_.size() * 8) {
      ok_ = false;
      return 0;
    }
    const unsigned bit = data_[position_ / 8] >> (7 - position_ % 8) & 1;
    ++position_;
    return bit;
  }
  Bytes data_;
  std::size_t position_ = 0;
  bool ok_ = true;
};

// The picture size an HEVC sequence parameter set (a whole NAL unit) states.
std::optional<Size> HevcPictureSize(Bytes nal) {
  if (nal.size() < 3 || (nal[0] >> 1 & 63) != 33) return std::nullopt;
  // The payload without its emulation prevention bytes (00 00 03).
  std::vector<std::uint8_t> payload;
  int zeros = 0;
  for (std::size_t i = 2; i < nal.size() && payload.size() < 512; ++i) {
    if (zeros >= 2 && nal[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = nal[i] == 0 ? zeros + 1 : 0;
    payload.push_back(nal[i]);
  }
  BitReader bits(payload);
  bits.Bits(4);  // video parameter set
  const unsigned subLayers = static_cast<unsigned>(bits.Bits(3));
  bits.Bits(1);
  bits.Bits(96);  // general profile, tier and level
  bool profilePresent[8] = {}, levelPresent[8] = {};
  for (unsigned i = 0; i < subLayers; ++i) {
    profilePresent[i] = bits.Bits(1) != 0;
    levelPresent[i] = bits.Bits(1) != 0;
  }
  if (subLayers > 0) bits.Bits(2 * (8 - subLayers));
  for (unsigned i = 0; i < subLayers; ++i) {
    if (profilePresent[i]) bits.Bits(88);
    if (levelPresent[i]) bits.Bits(8);
  }
  bits.Golomb();                         // sequence parameter set
  if (bits.Golomb() == 3) bits.Bits(1);  // chroma format 4:4:4, separate colour planes
  const std::uint64_t width = bits.Golomb();
  const std::uint64_t height = bits.Golomb();
  if (!bits.ok()) return std::nullopt;
  return Size{width, height};
}

// The largest frame size an AV1 sequence header OBU's payload allows.
std::optional<Size> Av1FrameSize(Bytes payload) {
  BitReader bits(payload);
  bits.Bits(3);             // profile
  bits.Bits(1);             // still picture
  if (bits.Bits(1) != 0) {  // reduced still picture header
    bits.Bits(5);
  } else {
    bool decoderModel = false;
    unsigned delayBits = 0;
    if (bits.Bits(1) != 0) {  // timing info
      bits.Bits(64);
      if (bits.Bits(1) != 0) bits.Uvlc();
      decoderModel = bits.Bits(1) != 0;
      if (decoderModel) {
        delayBits = static_cast<unsigned>(bits.Bits(5)) + 1;
        bits.Bits(32 + 5 + 5);
      }
    }
    const bool displayDelay = bits.Bits(1) != 0;
    const unsigned points = static_cast<unsigned>(bits.Bits(5)) + 1;
    for (unsigned i = 0; i < points && bits.ok(); ++i) {
      bits.Bits(12);
      if (bits.Bits(5) > 7) bits.Bits(1);
      if (decoderModel && bits.Bits(1) != 0) bits.Bits(2 * delayBits + 1);
      if (displayDelay && bits.Bits(1) != 0) bits.Bits(4);
    }
  }
  const unsigned widthBits = static_cast<unsigned>(bits.Bits(4)) + 1;
  const unsigned heightBits = static_cast<unsigned>(bits.Bits(4)) + 1;
  const std::uint64_t width = bits.Bits(widthBits) + 1;
  const std::uint64_t height = bits.Bits(heightBits) + 1;
  if (!bits.ok()) return std::nullopt;
  return Size{width, height};
}

void TakeLarger(std::optional<Size>& largest, std::optional<Size> size) {
  if (size && (!largest || size->area() > largest->area())) largest = size;
}

// The largest picture size the HEVC parameter sets of an item state: those of its hvcC
// property, and any in its data (NAL units behind `lengthSize`-byte lengths).
std::optional<Size> HevcCodedSize(Bytes config, Bytes data) {
  std::optional<Size> largest;
  unsigned lengthSize = 4;
  if (config.size() >= 23) {
    lengthSize = (config[21] & 3) + 1u;
    const Bytes arrays = config.subspan(22);
    MemoryReader input(arrays);
    const auto count = ReadNumber(input, 1).value_or(0);
    for (std::uint64_t a = 0; a < count; ++a) {
      input.Skip(1);
      const auto units = ReadNumber(input, 2);
      for (std::uint64_t u = 0; units && u < *units; ++u) {
        const auto length = ReadNumber(input, 2);
        if (!length || *length > input.remaining()) break;
        TakeLarger(largest, HevcPictureSize(arrays.subspan(input.tell(), *length)));
        input.Skip(*length);
      }
    }
  }
  MemoryReader input(data);
  while (input.remaining() > 0) {
    const auto length = ReadNumber(input, lengthSize == 3 ? 4 : lengthSize);
    if (!length || *length > input.remaining()) break;
    TakeLarger(largest, HevcPictureSize(data.subspan(input.tell(), *length)));
    input.Skip(*length);
  }
  return largest;
}

// The largest frame size the AV1 sequence headers of an item allow: those among the
// configuration OBUs of its av1C property, and any in its data.
std::optional<Size> Av1CodedSize(Bytes config, Bytes data) {
  std::optional<Size> largest;
  for (const Bytes obus : {config.size() > 4 ? config.subspan(4) : Bytes{}, data}) {
    MemoryReader input(obus);
    std::uint8_t header = 0;
    while (input.Read(&header, 1) == 1) {
      if (header & 4) input.Skip(1);  // extension
      std::uint64_t size = input.remaining();
      if (header & 2) {
        size = 0;
        std::uint8_t byte = 0x80;
        for (unsigned i = 0; i < 8 && (byte & 0x80) && input.Read(&byte, 1) == 1; ++i) {
          size |= std::uint64_t{byte & 0x7fu} << (7 * i);
        }
      }
      if (size > input.remaining()) break;
      if ((header >> 3 & 15) == 1)
        TakeLarger(largest, Av1FrameSize(obus.subspan(input.tell(), size)));
      input.Skip(size);
    }
  }
  return largest;
}

// The size a grid ('grid') or overlay ('iovl') header states for the canvas it is laid on.
std::optional<Size> CanvasSize(std::string_view type, Bytes header) {
  MemoryReader input(header);
  std::uint8_t head[2] = {};
  if (input.Read(head, 2) != 2) return std::nullopt;
  const unsigned field = (head[1] & 1) ? 4 : 2;
  if (type == "grid") {
    input.Skip(2);  // rows and columns
  } else {
    input.Skip(2 + 8);  // the rest of the flags, the fill colour
  }
  const auto width = ReadNumber(input, field);
  const auto height = ReadNumber(input, field);
  if (!width || !height) return std::nullopt;
  return Size{*width, *height};
}

// libheif makes a grid's or overlay's canvas at the size its own header states, and decodes
// each coded picture at the size its stream states, holding either only side by side to one
// limit before it compares them with the size the file states for the picture: a 939-byte file
// stating a 4 x 32260 picture had its grid's header claim 25458 x 30752, and libheif took
// 4.7 GB for it. This holds every such size beneath an item to the picture the item makes,
// before anything is decoded.
class StatedSizeCheck {
 public:
  StatedSizeCheck(const ItemTable& table, Bytes file) : table_(table), file_(file) {}

  // Checks item `id`, which makes a picture of size `picture`; on success gives the coded
  // pixels beneath it.
  Result<std::uint64_t> Check(std::uint32_t id, Size picture, int depth = 0) {
    const auto found = table_.items.find(id);
    if (found == table_.items.end() || depth > kMaxNesting) return std::uint64_t{0};
    // libheif stops after twice as many decodes as the file has items (at least 1,000); a
    // real photo's grid names each of its few hundred tiles once.
    if (++visits_ > 2 * kMaxItems) {
      return DecodeError("the HEIF picture is made of too many pieces: not a real photo");
    }
    const Item& item = found->second;
    if (item.type == "hvc1" || item.type == "av01") {
      const auto coded = CodedSize(id, item);
      if (!coded) return std::uint64_t{0};
      if (coded->area() >
          Size{picture.width + kCodingSlack, picture.height + kCodingSlack}.area()) {
        return DecodeError("HEIF data is corrupt: a coded picture of " + Describe(*coded) +
                           " pixels for a picture of " + Describe(picture));
      }
      return coded->area();
    }
    Size canvas = picture;
    if (item.type == "grid" || item.type == "iovl") {
      const auto stated = CanvasSize(item.type, ItemData(table_, file_, item, 16));
      if (!stated) return std::uint64_t{0};
      if (stated->area() > picture.area()) {
        return DecodeError("HEIF data is corrupt: the " +
                           std::string(item.type == "grid" ? "grid" : "overlay") + " of " +
                           Describe(*stated) + " pixels is larger than the picture (" +
                           Describe(picture) + ")");
      }
      canvas = *stated;
    } else if (item.type != "iden") {
      return std::uint64_t{0};
    }
    // The tiles of a grid cover its canvas with less than a tile to spare on each side, each
    // tile at most the canvas and its padding: four canvases at most.
    const std::uint64_t most =
        4 * Size{canvas.width + kCodingSlack, canvas.height + kCodingSlack}.area();
    std::uint64_t coded = 0;
    for (const std::uint32_t source : item.sources) {
      auto beneath = Check(source, canvas, depth + 1);
      if (!beneath) return beneath.error();
      coded += *beneath;
      if (item.type == "grid" && coded > most) {
        return DecodeError("HEIF data is corrupt: the grid's tiles are far larger than the grid (" +
                           Describe(canvas) + ")");
      }
    }
    return coded;
  }

 private:
  // Read once for each item, however many times a grid names it.
  std::optional<Size> CodedSize(std::uint32_t id, const Item& item) {
    const auto known = coded_.find(id);
    if (known != coded_.end()) return known->second;
    const bool hevc = item.type == "hvc1";
    const Bytes config = Property(table_, item, hevc ? "hvcC" : "av1C").value_or(Bytes{});
    const std::vector<std::uint8_t> data = ItemData(table_, file_, item);
    const auto coded = hevc ? HevcCodedSize(config, data) : Av1CodedSize(config, data);
    coded_.emplace(id, coded);
    return coded;
  }

  const ItemTable& table_;
  Bytes file_;
  std::map<std::uint32_t, std::optional<Size>> coded_;
  std::uint64_t visits_ = 0;
};

// Checks the primary picture, of stated size `picture`, and the alpha plane that libheif
// decodes with it (an auxiliary item of the same stated size).
Status CheckPrimary(const ItemTable& table, Bytes file, Size picture) {
  StatedSizeCheck check(table, file);
  if (auto checked = check.Check(table.primary, picture); !checked) return checked.error();
  for (const auto& [id, item] : table.items) {
    if (std::find(item.auxiliaryOf.begin(), item.auxiliaryOf.end(), table.primary) ==
        item.auxiliaryOf.end()) {
      continue;
    }
    const auto stated = StatedSize(table, item);
    if (!stated || stated->width != picture.width || stated->height != picture.height) continue;
    if (auto checked = check.Check(id, picture); !checked) return checked.error();
  }
  return {};
}

bool Sniff(std::span<const std::uint8_t> head) {
  if (head.size() < 16 || std::memcmp(head.data() + 4, "ftyp", 4) != 0) return false;
  const std::size_t boxSize =
      static_cast<std::size_t>(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3];
  if (KnownBrand(head.data() + 8)) return true;
  // Compatible brands follow the minor version; look at those within the first bytes.
  const std::size_t end = std::min(boxSize, head.size());
  for (std::size_t at = 16; at + 4 <= end; at += 4) {
    if (KnownBrand(head.data() + at)) return true;
  }
  return false;
}

Result<Image> Decode(std::span<const std::uint8_t> data, const LoadOptions& options) {
  const ItemTable table = ReadItemTable(data);
  if (table.listed > kMaxItems) {
    return DecodeError("the HEIF file lists too many items (" + GroupedCount(table.listed) +
                       "): not a real photo");
  }
  InitialiseOnce();
  DecodeWatch watch(options);
  std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
  if (!context) throw std::bad_alloc();
  // libheif's own default, stated so that a library update cannot loosen it; the area is
  // checked against our pixel budget below, before anything is decoded.
  heif_context_set_maximum_image_size_limit(context.get(), 32768);
  heif_error error =
      heif_context_read_from_memory_without_copy(context.get(), data.data(), data.size(), nullptr);
  if (error.code != heif_error_Ok) return HeifError(error);

  heif_image_handle* rawHandle = nullptr;
  error = heif_context_get_primary_image_handle(context.get(), &rawHandle);
  std::unique_ptr<heif_image_handle, HandleRelease> handle(rawHandle);
  if (error.code != heif_error_Ok) return HeifError(error);

  const int width = heif_image_handle_get_width(handle.get());
  const int height = heif_image_handle_get_height(handle.get());
  const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
  // What is decoded is the stated (ispe) size; a crop then makes the picture smaller.
  const Size stated{
      static_cast<std::uint64_t>(std::max(heif_image_handle_get_ispe_width(handle.get()), 0)),
      static_cast<std::uint64_t>(std::max(heif_image_handle_get_ispe_height(handle.get()), 0))};
  const Size shown{static_cast<std::uint64_t>(std::max(width, 0)),
                   static_cast<std::uint64_t>(std::max(height, 0))};
  const Size made = stated.area() >= shown.area() && stated.area() > 0 ? stated : shown;
  // The decoder keeps its own planes next to ours: count both.
  for (const Size size : {shown, made}) {
    if (auto fits = CheckPixelBudget(size.width, size.height, alpha ? 8 : 6, options); !fits) {
      return fits.error();
    }
  }
  if (auto fits = CheckPrimary(table, data, made); !fits) return fits.error();
  watch.SetPixels(static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height));
  if (watch.Stop()) return watch.Why();
  // A coded stream states a size of its own, which libheif decodes before it finds that it
  // does not match: a 939-byte file claiming 4 x 4 had its stream claim 25458 x 30752, costing
  // 11 s and 2.3 GB before being refused. CheckPrimary holds each stream's area to the
  // picture's; this holds each side, as libheif checks it, to the longer side of the picture.
  heif_context_set_maximum_image_size_limit(
      context.get(), static_cast<int>(std::max(made.width, made.height) + kCodingSlack));

  heif_image* rawImage = nullptr;
  error = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                            nullptr);
  std::unique_ptr<heif_image, ImageRelease> decoded(rawImage);
  if (error.code != heif_error_Ok) return HeifError(error);
  // One library call: the watch can only judge it afterwards.
  if (watch.Stop()) return watch.Why();

  const int outWidth = heif_image_get_width(decoded.get(), heif_channel_interleaved);
  const int outHeight = heif_image_get_height(decoded.get(), heif_channel_interleaved);
  int stride = 0;
  const std::uint8_t* plane =
      heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
  const int samples = alpha ? 4 : 3;
  if (!plane || outWidth <= 0 || outHeight <= 0 || stride < outWidth * samples ||
      static_cast<std::uint64_t>(outWidth) * outHeight >
          static_cast<std::uint64_t>(width) * height) {
    return DecodeError("HEIF data is corrupt: the decoded picture has an unexpected layout");
  }

  Image image = NewImage(outWidth, outHeight, 3);
  for (int y = 0; y < outHeight; ++y) {
    const std::uint8_t* in = plane + static_cast<std::size_t>(y) * stride;
    if (alpha) {
      CompositeOverWhite(in, image.row(y), static_cast<std::size_t>(outWidth), 3);
    } else {
      std::memcpy(image.row(y), in, image.rowBytes());
    }
  }

  if (heif_image_handle_get_color_profile_type(handle.get()) !=
          heif_color_profile_type_not_present &&
      heif_image_handle_get_color_profile_type(handle.get()) != heif_color_profile_type_nclx) {
    const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle.get());
    if (size > 0) {
      image.iccProfile.resize(size);
      if (heif_image_handle_get_raw_color_profile(handle.get(), image.iccProfile.data()).code !=
          heif_error_Ok) {
        image.iccProfile.clear();
      }
    }
  }
  return image;
}

}  // namespace

const Codec kHeifCodec = {CodecId::kHeif, "HEIF", Sniff, Decode};

}  // namespace lumetry::imaging
