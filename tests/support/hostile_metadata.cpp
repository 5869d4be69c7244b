/*
 * Makes metadata blocks that are slow to parse and wraps them in small pictures of six formats.
 * ManyPropertyXmp, ManyDatasetIptc and Tiff produce the XMP, IPTC and EXIF bytes; a caller puts
 * them in a Blocks and passes that to one of the ...With functions, which writes the container
 * through the chunk, box, resource or segment helper that fits it. The helpers append to a buffer
 * and compute lengths, padding and checksums themselves, so a block has to be complete before it
 * is wrapped. TiffWith alone takes the EXIF block apart again, and so depends on the layout Tiff
 * writes.
 */
#include "support/hostile_metadata.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace lumetry::testing {

using Bytes = std::vector<std::uint8_t>;

namespace {

void Append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
void Append(Bytes& out, const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// Keeps only the low 16 bits, so 65,536 would go out as 0. A caller whose length may be larger has
// to check it first, as JpegSegment does.
void PutU16(Bytes& out, std::uint32_t value, bool bigEndian) {
  out.push_back(static_cast<std::uint8_t>(bigEndian ? value >> 8 : value));
  out.push_back(static_cast<std::uint8_t>(bigEndian ? value : value >> 8));
}

void PutU32(Bytes& out, std::uint32_t value, bool bigEndian) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<std::uint8_t>(value >> (bigEndian ? 24 - 8 * i : 8 * i)));
  }
}

Bytes AsBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

void PngChunk(Bytes& png, const char* type, const Bytes& payload) {
  PutU32(png, static_cast<std::uint32_t>(payload.size()), true);
  // Taken after the length, which the CRC leaves out; it covers the type and the payload.
  const std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  Append(png, payload);
  PutU32(png,
         static_cast<std::uint32_t>(
             crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))),
         true);
}

// ImageMagick's way of keeping a profile in a PNG text chunk: its name, its length, then its
// bytes in hex, 36 to a line.
std::string RawProfile(std::string_view name, const Bytes& profile) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = "\n" + std::string(name) + "\n" + std::to_string(profile.size()) + "\n";
  for (std::size_t i = 0; i < profile.size(); ++i) {
    text += kHex[profile[i] >> 4];
    text += kHex[profile[i] & 15];
    // 36 bytes make a line of 72 digits. A profile of exactly 36 bytes therefore ends in two
    // newlines, one from here and one from the return.
    if (i % 36 == 35) text += '\n';
  }
  return text + "\n";
}

Bytes Deflated(std::string_view text) {
  // compressBound gives the worst case, so the buffer cannot be too small; compress2 then sets
  // `size` to the length really used, and the buffer is cut to it.
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  Bytes out(size);
  compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()),
            static_cast<uLong>(text.size()), 9);
  out.resize(size);
  return out;
}

void RiffChunk(Bytes& out, const char* id, const Bytes& payload) {
  out.insert(out.end(), id, id + 4);
  PutU32(out, static_cast<std::uint32_t>(payload.size()), false);
  Append(out, payload);
  // The pad byte keeps the next chunk at an even offset but is not counted in the size: 3 bytes of
  // payload are stored as size 3 followed by 4 bytes.
  if (payload.size() % 2) out.push_back(0);
}

void Box(Bytes& out, const char* type, const Bytes& payload) {
  // A box's size includes its own 8-byte header, so an empty box says 8.
  PutU32(out, static_cast<std::uint32_t>(payload.size() + 8), true);
  out.insert(out.end(), type, type + 4);
  Append(out, payload);
}

// `uuid` must be exactly 16 bytes, because the payload follows it with no separator or length.
void UuidBox(Bytes& out, std::string_view uuid, const Bytes& payload) {
  Bytes inside = AsBytes(uuid);
  Append(inside, payload);
  Box(out, "uuid", inside);
}

void PhotoshopResource(Bytes& out, std::uint16_t id, const Bytes& data) {
  Append(out, "8BIM");
  PutU16(out, id, true);
  PutU16(out, 0, true);  // an empty name, padded to even
  PutU32(out, static_cast<std::uint32_t>(data.size()), true);
  Append(out, data);
  // As in a RIFF chunk, the pad byte is left out of the size written above.
  if (data.size() % 2) out.push_back(0);
}

void JpegSegment(Bytes& out, std::uint8_t marker, std::string_view id, const Bytes& payload) {
  // The length counts its own two bytes but not the marker. Past 0xffff it would wrap and the rest
  // of the payload would be read as markers, hence the exception: EXIF may have at most 65,527
  // bytes here and XMP 65,504.
  const std::size_t size = 2 + id.size() + payload.size();
  if (size > 0xffff) throw std::length_error("a JPEG segment holds at most 64 KB");
  out.push_back(0xff);
  out.push_back(marker);
  PutU16(out, static_cast<std::uint32_t>(size), true);
  Append(out, id);
  Append(out, payload);
}

}  // namespace

std::string ManyPropertyXmp(int properties, std::string_view title) {
  std::string packet =
      "<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:a=\"http://example.com/a/\">";
  for (int i = 0; i < properties; ++i) {
    // The number makes each name different, so that every element is a property of its own and not
    // a repeat.
    const std::string name = "a:b" + std::to_string(i);
    packet += "<" + name + ">v</" + name + ">";
  }
  // The title comes last, so a reader meets it only after all the other properties. It is inserted
  // without escaping and must hold no markup characters such as < or &.
  packet += "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + std::string(title) +
            "</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>"
            "<?xpacket end=\"w\"?>";
  return packet;
}

Bytes ManyDatasetIptc(int keywords, std::string_view caption) {
  Bytes out;
  auto dataset = [&](std::uint8_t record, std::uint8_t number, std::string_view value) {
    out.push_back(0x1c);
    out.push_back(record);
    out.push_back(number);
    // IPTC reads a length with its top bit set as the extended form, so a value must stay below
    // 32,768 bytes. Each one-letter dataset below takes 6 bytes: 5 of header and 1 of value.
    PutU16(out, static_cast<std::uint32_t>(value.size()), true);
    Append(out, value);
  };
  dataset(2, 120, caption);
  for (int i = 0; i < keywords; ++i) dataset(2, 25, "k");
  for (int i = 0; i < keywords; ++i) dataset(2, 5, "t");
  return out;
}

TiffEntry AsciiEntry(std::uint16_t tag, std::string_view text) {
  Bytes value = AsBytes(text);
  // The NUL is part of the value and so of the count Tiff derives: "abc" gets a count of 4 and
  // still fits in the entry itself.
  value.push_back(0);
  return {tag, 2, value};
}

TiffEntry BytesEntry(std::uint16_t tag, std::uint16_t type, std::string_view bytes) {
  return {tag, type, AsBytes(bytes)};
}

// Writes the directory and the out-of-line values side by side, in `out` and `area`, and joins
// them at the end; the offsets can be written at once because the directory's size follows from
// the number of entries.
Bytes Tiff(std::vector<TiffEntry> entries, bool pixels) {
  auto shortEntry = [](std::uint16_t tag, std::uint16_t value) {
    return TiffEntry{
        tag, 3, {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)}};
  };
  constexpr std::uint16_t kStripOffsets = 273;
  if (pixels) {
    for (const auto& [tag, value] : {std::pair<std::uint16_t, std::uint16_t>{256, 1},
                                     {257, 1},
                                     {258, 8},
                                     {259, 1},
                                     {262, 1},
                                     {277, 1},
                                     {278, 1}}) {
      entries.push_back(shortEntry(tag, value));
    }
    entries.push_back({kStripOffsets, 4, {0, 0, 0, 0}});  // set below, once the layout is known
    entries.push_back({279, 4, {1, 0, 0, 0}});
  }
  // TIFF wants the entries in ascending tag order. The sort is not stable, so entries sharing a
  // tag may come out in either order.
  std::sort(entries.begin(), entries.end(),
            [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
  auto typeSize = [](std::uint16_t type) -> std::size_t {
    return type == 3 ? 2 : type == 4 ? 4 : 1;
  };
  Bytes out = {'I', 'I', 42, 0};
  PutU32(out, 8, false);
  PutU16(out, static_cast<std::uint32_t>(entries.size()), false);
  // Where `area` will begin in the file: header, entry count, 12 bytes an entry, next-IFD offset.
  // Two entries give 8 + 2 + 24 + 4 = 38.
  std::size_t data = 8 + 2 + 12 * entries.size() + 4;
  Bytes area;
  std::size_t stripOffsetsAt = 0;
  for (const TiffEntry& entry : entries) {
    PutU16(out, entry.tag, false);
    PutU16(out, entry.type, false);
    PutU32(out, static_cast<std::uint32_t>(entry.value.size() / typeSize(entry.type)), false);
    // Remembers where the placeholder's four bytes land. They are stored inline, so they can be
    // overwritten in place.
    if (entry.tag == kStripOffsets) stripOffsetsAt = out.size();
    if (entry.value.size() <= 4) {
      // Values of up to 4 bytes sit in the offset field itself, left-aligned: a SHORT of 1 becomes
      // 01 00 00 00.
      Bytes inline_ = entry.value;
      inline_.resize(4, 0);
      Append(out, inline_);
    } else {
      PutU32(out, static_cast<std::uint32_t>(data + area.size()), false);
      Append(area, entry.value);
      // Keeps the next value at an even offset, as TIFF asks; `data` is even for any number of
      // entries.
      if (area.size() % 2) area.push_back(0);
    }
  }
  PutU32(out, 0, false);  // no next IFD
  Append(out, area);
  if (pixels) {
    // The pixel follows the area, whose size is known only now. With the nine picture entries
    // alone it lands at 122.
    const auto at = static_cast<std::uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) out[stripOffsetsAt + i] = static_cast<std::uint8_t>(at >> (8 * i));
    out.push_back(0x80);
  }
  return out;
}

Bytes PngWith(const Blocks& blocks, PngText form) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header;
  PutU32(header, 1, true);
  PutU32(header, 1, true);
  Append(header, Bytes{8, 0, 0, 0, 0});  // 8-bit grey
  PngChunk(png, "IHDR", header);
  const bool compressed = form == PngText::kCompressed;
  auto text = [&](std::string_view keyword, const std::string& value) {
    Bytes chunk = AsBytes(keyword);
    // The NUL ends the keyword; the value after it runs to the end of the chunk.
    chunk.push_back(0);
    if (compressed) chunk.push_back(0);  // zlib
    Append(chunk, compressed ? Deflated(value) : AsBytes(value));
    PngChunk(png, compressed ? "zTXt" : "tEXt", chunk);
  };
  if (!blocks.xmp.empty() && form == PngText::kRawProfiles) {
    text("Raw profile type xmp", RawProfile("xmp", AsBytes(blocks.xmp)));
  } else if (!blocks.xmp.empty()) {
    Bytes chunk = AsBytes("XML:com.adobe.xmp");
    // The compression flag and method, an empty language and translated keyword.
    Append(chunk, Bytes{0, static_cast<std::uint8_t>(compressed ? 1 : 0), 0, 0, 0});
    Append(chunk, compressed ? Deflated(blocks.xmp) : AsBytes(blocks.xmp));
    PngChunk(png, "iTXt", chunk);
  }
  // IPTC is a hex profile in every form; `form` decides only whether the chunk holding it is
  // compressed.
  if (!blocks.iptc.empty()) text("Raw profile type iptc", RawProfile("iptc", blocks.iptc));
  if (!blocks.exif.empty()) PngChunk(png, "eXIf", blocks.exif);
  // The row is a filter byte 0 and one grey sample. The explicit length is needed because a plain
  // C string would end at the leading NUL.
  PngChunk(png, "IDAT", Deflated(std::string("\0\x80", 2)));
  PngChunk(png, "IEND", {});
  return png;
}

Bytes TiffWith(const Blocks& blocks) {
  std::vector<TiffEntry> entries;
  if (!blocks.xmp.empty()) entries.push_back(BytesEntry(700, 1, blocks.xmp));
  if (!blocks.iptc.empty()) entries.push_back({33723, 7, blocks.iptc});
  if (!blocks.exif.empty()) {
    // The entries of the EXIF block's IFD, read back from the structure Tiff() wrote.
    const Bytes& exif = blocks.exif;
    // Reads little-endian only and without bounds checks, so the block must be one that Tiff()
    // made, with `pixels` false: its picture entries would otherwise appear twice in the result.
    auto u16 = [&](std::size_t at) {
      return static_cast<std::uint16_t>(exif[at] | exif[at + 1] << 8);
    };
    auto u32 = [&](std::size_t at) {
      return static_cast<std::uint32_t>(exif[at] | exif[at + 1] << 8 | exif[at + 2] << 16 |
                                        exif[at + 3] << 24);
    };
    // Tiff() always puts its directory at offset 8, so the header's offset is not followed.
    const std::uint16_t count = u16(8);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = 10 + 12 * i;
      const std::uint16_t type = u16(at + 2);
      // The type sizes must match those in Tiff(). An ASCII value of 10 bytes is fetched through
      // its offset, one of 4 bytes from the entry itself; either way the bytes are copied, as the
      // offsets change in the new file.
      const std::size_t size = u32(at + 4) * (type == 3 ? 2 : type == 4 ? 4 : 1);
      const std::size_t from = size <= 4 ? at + 8 : u32(at + 8);
      entries.push_back({u16(at), type,
                         Bytes(exif.begin() + static_cast<long>(from),
                               exif.begin() + static_cast<long>(from + size))});
    }
  }
  return Tiff(entries, true);
}

Bytes WebpWith(const Blocks& blocks) {
  Bytes chunks;
  // The first byte flags which metadata chunks follow and has to agree with the chunks written
  // below. Canvas width and height are stored less one, so zeros mean 1 x 1. The IPTC block is not
  // used here.
  Bytes canvas = {
      static_cast<std::uint8_t>((blocks.xmp.empty() ? 0 : 0x04) | (blocks.exif.empty() ? 0 : 0x08)),
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0};  // 1 x 1
  RiffChunk(chunks, "VP8X", canvas);
  RiffChunk(chunks, "VP8L",
            {0x2f, 0, 0, 0, 0x10, 0x07, 0x10, 0x11, 0x11, 0x88, 0x88, 0xfe, 0x07, 0});
  if (!blocks.exif.empty()) RiffChunk(chunks, "EXIF", blocks.exif);
  if (!blocks.xmp.empty()) RiffChunk(chunks, "XMP ", AsBytes(blocks.xmp));
  Bytes webp = AsBytes("RIFF");
  // The RIFF size covers "WEBP" and the chunks, but not the 8 bytes of "RIFF" and the size itself.
  PutU32(webp, static_cast<std::uint32_t>(chunks.size() + 4), false);
  Append(webp, "WEBP");
  Append(webp, chunks);
  return webp;
}

Bytes Jp2With(const Blocks& blocks) {
  Bytes jp2;
  Box(jp2, "jP  ", {0x0d, 0x0a, 0x87, 0x0a});
  Bytes type = AsBytes("jp2 ");
  PutU32(type, 0, true);
  Append(type, "jp2 ");
  Box(jp2, "ftyp", type);
  Bytes header;
  Bytes image;
  PutU32(image, 1, true);
  PutU32(image, 1, true);
  Append(image, Bytes{0, 1, 7, 7, 0, 0});  // one component of 8 bits, wavelet coded
  Box(header, "ihdr", image);
  Box(header, "colr", {1, 0, 0, 0, 0, 0, 17});  // greyscale
  Box(jp2, "jp2h", header);
  if (!blocks.exif.empty()) UuidBox(jp2, "JpgTiffExif->JP2", blocks.exif);
  if (!blocks.iptc.empty()) {
    UuidBox(jp2, "\x33\xc7\xa4\xd2\xb8\x1d\x47\x23\xa0\xba\xf1\xa3\xe0\x97\xad\x38", blocks.iptc);
  }
  if (!blocks.xmp.empty()) {
    UuidBox(jp2, "\xbe\x7a\xcf\xcb\x97\xa9\x42\xe8\x9c\x71\x99\x94\x91\xe3\xaf\xac",
            AsBytes(blocks.xmp));
  }
  // Only the codestream's start and end markers: enough for a reader of boxes, with no picture to
  // decode.
  Box(jp2, "jp2c", {0xff, 0x4f, 0xff, 0xd9});
  return jp2;
}

Bytes PsdWith(const Blocks& blocks) {
  Bytes psd = AsBytes("8BPS");
  PutU16(psd, 1, true);
  Append(psd, Bytes(6, 0));
  PutU16(psd, 1, true);  // one channel
  PutU32(psd, 1, true);  // 1 x 1
  PutU32(psd, 1, true);
  PutU16(psd, 8, true);
  PutU16(psd, 1, true);  // greyscale
  PutU32(psd, 0, true);  // no colour mode data
  Bytes resources;
  if (!blocks.exif.empty()) PhotoshopResource(resources, 0x0422, blocks.exif);
  if (!blocks.iptc.empty()) PhotoshopResource(resources, 0x0404, blocks.iptc);
  if (!blocks.xmp.empty()) PhotoshopResource(resources, 0x0424, AsBytes(blocks.xmp));
  // The length is written even when there are no resources, since the layer section is found by
  // skipping over it. It includes the resources' pad bytes.
  PutU32(psd, static_cast<std::uint32_t>(resources.size()), true);
  Append(psd, resources);
  PutU32(psd, 0, true);  // no layers
  PutU16(psd, 0, true);  // raw pixels
  psd.push_back(0x80);
  return psd;
}

Bytes JpegWith(const Bytes& jpeg, const Blocks& blocks) {
  Bytes segments;
  if (!blocks.exif.empty())
    JpegSegment(segments, 0xe1, std::string_view("Exif\0\0", 6), blocks.exif);
  if (!blocks.xmp.empty()) {
    JpegSegment(segments, 0xe1, std::string_view("http://ns.adobe.com/xap/1.0/\0", 29),
                AsBytes(blocks.xmp));
  }
  if (!blocks.iptc.empty()) {
    Bytes resources;
    PhotoshopResource(resources, 0x0404, blocks.iptc);
    const std::string_view id("Photoshop 3.0\0", 14);
    // What a segment can hold after its length and the 14-byte id: 65,519 bytes. Resources of
    // 100,000 bytes go out as 65,519 and 34,481, each piece under the same id so that a reader can
    // join them in order.
    constexpr std::size_t kPerSegment = 0xffff - 2 - 14;
    for (std::size_t at = 0; at < resources.size(); at += kPerSegment) {
      const auto end =
          resources.begin() + static_cast<long>(std::min(at + kPerSegment, resources.size()));
      JpegSegment(segments, 0xed, id, Bytes(resources.begin() + static_cast<long>(at), end));
    }
  }
  // SOI has to stay first, so `jpeg` must begin with it; its own segments follow the new ones
  // unchanged.
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  Append(out, segments);
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

}  // namespace lumetry::testing
