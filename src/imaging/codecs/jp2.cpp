// JPEG 2000 through OpenJPEG: JP2 files and bare J2K code streams, read from memory. Messages go
// to handlers set on each codec, so decodes on other threads never mix their errors. Any error
// refuses the file; warnings are ignored. OpenJPEG hands back one plane of 32-bit samples per
// component; we bring them to 8 bits, convert sYCC and CMYK to RGB, and blend alpha over white.
#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "imaging/codecs/codec.h"
#include "imaging/decode_watch.h"
#include "imaging/memory_reader.h"
#include "imaging/pixels/pixels.h"

namespace lumetry::imaging {
namespace {

constexpr std::uint8_t kJp2Signature[12] = {0,   0,   0,    12,   'j',  'P',
                                            ' ', ' ', '\r', '\n', 0x87, '\n'};
constexpr std::uint8_t kJ2kSignature[4] = {0xff, 0x4f, 0xff, 0x51};

// The stream's input, reached through OpenJPEG's user data, and whether the watch ended it.
struct Jp2Source {
  MemoryReader input;
  DecodeWatch* watch;
  bool cancelled;
};

OPJ_SIZE_T ReadStream(void* out, OPJ_SIZE_T length, void* user) {
  auto* source = static_cast<Jp2Source*>(user);
  // OpenJPEG reads the code stream as it goes, a tile at a time, so a stop is seen here between
  // tiles. The end of data it then meets makes it give up, or decode what it holds; either way
  // Decode reports the stop.
  if (source->watch->Stop()) {
    source->cancelled = true;
    return static_cast<OPJ_SIZE_T>(-1);
  }
  if (source->input.remaining() == 0) return static_cast<OPJ_SIZE_T>(-1);
  return source->input.Read(out, length);
}

// OpenJPEG only ever skips forward when reading.
OPJ_OFF_T SkipStream(OPJ_OFF_T length, void* user) {
  if (length < 0) return -1;
  return static_cast<OPJ_OFF_T>(
      static_cast<Jp2Source*>(user)->input.Skip(static_cast<std::uint64_t>(length)));
}

OPJ_BOOL SeekStream(OPJ_OFF_T offset, void* user) {
  return static_cast<Jp2Source*>(user)->input.Seek(offset) ? OPJ_TRUE : OPJ_FALSE;
}

struct Jp2Messages {
  char error[256];
};

void KeepFirstError(const char* message, void* user) {
  auto* messages = static_cast<Jp2Messages*>(user);
  if (messages->error[0] != '\0' || !message) return;
  std::snprintf(messages->error, sizeof messages->error, "%s", message);
  // OpenJPEG ends its messages with a newline.
  const std::size_t length = std::strlen(messages->error);
  if (length > 0 && messages->error[length - 1] == '\n') messages->error[length - 1] = '\0';
}

void IgnoreMessage(const char*, void*) {}

struct CodecFree {
  void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamFree {
  void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct ImageFree {
  void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};

Error Jp2Error(const Jp2Messages& messages) {
  const std::string text = messages.error;
  if (text.find("end of") != std::string::npos || text.find("too short") != std::string::npos ||
      text.find("truncated") != std::string::npos) {
    return DecodeError("the file ends early (truncated JPEG 2000)" +
                       (text.empty() ? std::string() : ": " + text));
  }
  return DecodeError("JPEG 2000 data is corrupt: " + (text.empty() ? "unreadable data" : text));
}

// One component's sample for the output pixel (x, y), brought to 0..255.
class Plane {
 public:
  Plane(const opj_image_comp_t& comp, int width, int height)
      : comp_(comp), width_(width), height_(height) {
    const int prec = std::clamp<int>(static_cast<int>(comp.prec), 1, 31);
    shift_ = prec > 8 ? prec - 8 : 0;
    max_ = (std::int64_t{1} << prec) - 1;
    offset_ = comp.sgnd ? std::int64_t{1} << (prec - 1) : 0;
  }
  std::uint8_t At(int x, int y) const {
    // Subsampled components cover the picture with fewer samples; take the nearest.
    const std::size_t cx = static_cast<std::size_t>(x) * comp_.w / width_;
    const std::size_t cy = static_cast<std::size_t>(y) * comp_.h / height_;
    std::int64_t v = static_cast<std::int64_t>(comp_.data[cy * comp_.w + cx]) + offset_;
    v = std::clamp<std::int64_t>(v, 0, max_);
    if (shift_ > 0) return static_cast<std::uint8_t>(v >> shift_);
    return static_cast<std::uint8_t>(v * 255 / max_);
  }

 private:
  const opj_image_comp_t& comp_;
  int width_, height_;
  int shift_;
  std::int64_t max_, offset_;
};

std::uint8_t Clamp8(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// OpenJPEG sets up every tile's coding parameters while it reads the main header, before it
// hands us the size: roughly 6 KB per tile and 1.2 KB per tile and component. An 82-byte code
// stream with 3x4-pixel tiles made it allocate 245 MB that way. So the SIZ marker is read here
// first and that cost checked against the budget, with the pixels.
Status CheckCodeStreamCost(std::span<const std::uint8_t> data, const LoadOptions& options) {
  constexpr std::uint8_t kSocSiz[4] = {0xff, 0x4f, 0xff, 0x51};
  const auto at = std::search(data.begin(), data.end(), std::begin(kSocSiz), std::end(kSocSiz));
  MemoryReader siz(data.subspan(static_cast<std::size_t>(at - data.begin())));
  siz.Skip(4 + 2 + 2);  // SOC and SIZ, the marker's length, its capabilities
  // Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz, XTOsiz, YTOsiz, then Csiz.
  std::uint64_t field[8];
  for (std::uint64_t& value : field) {
    const auto read = siz.ReadU32(ByteOrder::kBigEndian);
    if (!read) return {};  // no readable SIZ: OpenJPEG will say why
    value = *read;
  }
  const auto csiz = siz.ReadU16(ByteOrder::kBigEndian);
  if (!csiz) return {};
  const auto [xsiz, ysiz, xosiz, yosiz, xtsiz, ytsiz, xtosiz, ytosiz] = field;
  const std::uint64_t components = *csiz;
  if (xtsiz == 0 || ytsiz == 0 || xsiz <= xtosiz || ysiz <= ytosiz || xsiz <= xosiz ||
      ysiz <= yosiz || components == 0) {
    return {};
  }
  const std::uint64_t tiles =
      ((xsiz - xtosiz + xtsiz - 1) / xtsiz) * ((ysiz - ytosiz + ytsiz - 1) / ytsiz);
  const std::uint64_t tileCost = 6 * 1024 + components * 1229;
  if (tiles > options.maxDecodedBytes / tileCost) {
    return DecodeError("the picture is split into too many tiles (" + std::to_string(tiles) + ")",
                       ErrorKind::kTooLarge);
  }
  return CheckPixelBudget(xsiz - xosiz, ysiz - yosiz, 8 * components, options);
}

bool Sniff(std::span<const std::uint8_t> head) {
  return (head.size() >= 12 && std::memcmp(head.data(), kJp2Signature, 12) == 0) ||
         (head.size() >= 4 && std::memcmp(head.data(), kJ2kSignature, 4) == 0);
}

// The codec, its stream and the picture OpenJPEG hands back, with what their callbacks share.
// The callbacks hold pointers into it, so it stays where it was made.
struct Jp2Job {
  Jp2Job(std::span<const std::uint8_t> data, const LoadOptions& options)
      : watch(options), source{MemoryReader(data), &watch, false} {}
  Jp2Job(const Jp2Job&) = delete;
  Jp2Job& operator=(const Jp2Job&) = delete;

  Error Failure() const { return source.cancelled ? watch.Why() : Jp2Error(messages); }

  DecodeWatch watch;
  Jp2Source source;
  Jp2Messages messages{};
  std::unique_ptr<opj_codec_t, CodecFree> codec;
  std::unique_ptr<opj_stream_t, StreamFree> stream;
  std::unique_ptr<opj_image_t, ImageFree> picture;
};

// Sets up the codec and its stream over the file and reads the main header into job.picture.
Status ReadHeader(Jp2Job& job, bool isJp2) {
  job.codec.reset(opj_create_decompress(isJp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  if (!job.codec) throw std::bad_alloc();
  opj_set_error_handler(job.codec.get(), KeepFirstError, &job.messages);
  opj_set_warning_handler(job.codec.get(), IgnoreMessage, nullptr);
  opj_set_info_handler(job.codec.get(), IgnoreMessage, nullptr);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(job.codec.get(), &parameters)) return job.Failure();

  job.stream.reset(opj_stream_create(64 * 1024, OPJ_TRUE));
  if (!job.stream) throw std::bad_alloc();
  opj_stream_set_user_data(job.stream.get(), &job.source, nullptr);
  opj_stream_set_user_data_length(job.stream.get(), job.source.input.size());
  opj_stream_set_read_function(job.stream.get(), ReadStream);
  opj_stream_set_skip_function(job.stream.get(), SkipStream);
  opj_stream_set_seek_function(job.stream.get(), SeekStream);

  opj_image_t* header = nullptr;
  const bool headerRead = opj_read_header(job.stream.get(), job.codec.get(), &header);
  job.picture.reset(header);
  if (!headerRead || !job.picture) return job.Failure();
  if (job.picture->numcomps == 0 || !job.picture->comps) {
    return DecodeError("the picture has no pixels");
  }
  return {};
}

// Packets (one per layer, resolution, component and tile, and per precinct within those) each
// cost OpenJPEG a header to parse and state to set up even when they hold no data. A photo
// has a handful of resolutions and at most a few dozen quality layers: 3 components x 6
// resolutions x 20 layers over a thousand tiles is under 400,000. A main header that asks for
// tens of millions (thousands of layers over thousands of tiles) describes no real picture.
constexpr std::uint64_t kMaxPackets = 20'000'000;

struct CstrInfoFree {
  void operator()(opj_codestream_info_v2_t* info) const { opj_destroy_cstr_info(&info); }
};

// Layers x resolutions x components x tiles from the main header, before anything is decoded.
Status CheckPacketCount(Jp2Job& job) {
  std::unique_ptr<opj_codestream_info_v2_t, CstrInfoFree> info(opj_get_cstr_info(job.codec.get()));
  if (!info || !info->m_default_tile_info.tccp_info) return {};
  const opj_tile_info_v2_t& tile = info->m_default_tile_info;
  std::uint64_t resolutions = 0;  // summed over the components
  for (OPJ_UINT32 c = 0; c < info->nbcomps; ++c) resolutions += tile.tccp_info[c].numresolutions;
  // CheckCodeStreamCost held the tile count to the budget, so this stays far below 2^64.
  const std::uint64_t packets =
      std::uint64_t{tile.numlayers} * resolutions * info->tw * std::uint64_t{info->th};
  if (packets > kMaxPackets) {
    return DecodeError("the JPEG 2000 code stream asks for too many packets (" +
                       GroupedCount(packets) + " from " + GroupedCount(tile.numlayers) +
                       " layers): not a real picture");
  }
  return {};
}

// Which decoded component is what.
struct Jp2Layout {
  std::vector<int> colour;  // grey; red, green, blue; or cyan, magenta, yellow, black
  int alpha = -1;           // -1 when there is none
  bool grey = false;
  bool cmyk = false;
  bool ycc = false;  // the three colour components are luma and two chroma
};

Result<Jp2Layout> ReadLayout(const opj_image_t& picture) {
  Jp2Layout layout;
  // Alpha is the component the file marks as such; files that mark none but have 2 or 4
  // components carry it last.
  const int count = static_cast<int>(picture.numcomps);
  for (int i = 0; i < count; ++i) {
    if (picture.comps[i].alpha) layout.alpha = i;
  }
  layout.cmyk = picture.color_space == OPJ_CLRSPC_CMYK && count >= 4;
  if (layout.alpha < 0 && !layout.cmyk && (count == 2 || count == 4)) layout.alpha = count - 1;
  std::vector<int>& colour = layout.colour;
  for (int i = 0; i < count && colour.size() < (layout.cmyk ? 4u : 3u); ++i) {
    if (i != layout.alpha) colour.push_back(i);
  }
  if (colour.empty()) return DecodeError("JPEG 2000 data is corrupt: no colour component");
  layout.grey = colour.size() < 3;
  if (layout.grey) colour = {colour.front()};
  if (layout.cmyk && colour.size() < 4) {
    return DecodeError("JPEG 2000 data is corrupt: CMYK without black");
  }
  for (int i : colour) {
    const opj_image_comp_t& comp = picture.comps[i];
    if (!comp.data || comp.w == 0 || comp.h == 0) {
      return DecodeError("JPEG 2000 data is corrupt: a component has no samples");
    }
  }
  if (layout.alpha >= 0 && !picture.comps[layout.alpha].data) layout.alpha = -1;
  layout.ycc = !layout.grey && !layout.cmyk &&
               (picture.color_space == OPJ_CLRSPC_SYCC ||
                ((picture.color_space == OPJ_CLRSPC_UNKNOWN ||
                  picture.color_space == OPJ_CLRSPC_UNSPECIFIED) &&
                 (picture.comps[colour[1]].dx > 1 || picture.comps[colour[1]].dy > 1)));
  return layout;
}

// Brings the components to 8-bit grey or RGB, alpha blended over white.
Result<Image> ToImage(const opj_image_t& picture, const Jp2Layout& layout, int width, int height,
                      DecodeWatch& watch) {
  std::vector<Plane> planes;
  for (int i : layout.colour) planes.emplace_back(picture.comps[i], width, height);
  std::optional<Plane> alphaPlane;
  if (layout.alpha >= 0) alphaPlane.emplace(picture.comps[layout.alpha], width, height);

  Image image = NewImage(width, height, layout.grey ? 1 : 3);
  std::uint8_t* out = image.pixels.data();
  for (int y = 0; y < height; ++y) {
    if (y % kRowsPerStopCheck == 0 && watch.Stop()) return watch.Why();
    for (int x = 0; x < width; ++x) {
      std::uint8_t px[3];
      if (layout.grey) {
        px[0] = planes[0].At(x, y);
      } else if (layout.cmyk) {
        const int k = 255 - planes[3].At(x, y);
        for (int c = 0; c < 3; ++c) {
          px[c] = static_cast<std::uint8_t>((255 - planes[c].At(x, y)) * k / 255);
        }
      } else if (layout.ycc) {
        const double lum = planes[0].At(x, y), cb = planes[1].At(x, y) - 128.0,
                     cr = planes[2].At(x, y) - 128.0;
        px[0] = Clamp8(lum + 1.402 * cr);
        px[1] = Clamp8(lum - 0.344136 * cb - 0.714136 * cr);
        px[2] = Clamp8(lum + 1.772 * cb);
      } else {
        for (int c = 0; c < 3; ++c) px[c] = planes[c].At(x, y);
      }
      const std::uint8_t a = alphaPlane ? alphaPlane->At(x, y) : 255;
      for (int c = 0; c < image.channels; ++c) *out++ = OverWhite(px[c], a);
    }
  }
  if (picture.icc_profile_buf && picture.icc_profile_len > 0) {
    image.iccProfile.assign(picture.icc_profile_buf,
                            picture.icc_profile_buf + picture.icc_profile_len);
  }
  return image;
}

Result<Image> Decode(std::span<const std::uint8_t> data, const LoadOptions& options) {
  if (auto cost = CheckCodeStreamCost(data, options); !cost) return cost.error();
  const bool isJp2 = data.size() >= 12 && std::memcmp(data.data(), kJp2Signature, 12) == 0;
  Jp2Job job(data, options);
  if (Status header = ReadHeader(job, isJp2); !header) return header.error();
  if (Status packets = CheckPacketCount(job); !packets) return packets.error();
  const opj_image_t& picture = *job.picture;

  const std::uint64_t width = picture.x1 > picture.x0 ? picture.x1 - picture.x0 : 0;
  const std::uint64_t height = picture.y1 > picture.y0 ? picture.y1 - picture.y0 : 0;
  // OpenJPEG keeps every component as 32-bit samples, once in the tile being decoded and once
  // in the picture it hands back.
  if (auto fits = CheckPixelBudget(width, height, std::uint64_t{8} * picture.numcomps, options);
      !fits) {
    return fits.error();
  }
  job.watch.SetPixels(width * height);
  // The file may already sit whole in the stream's buffer, where ReadStream no longer sees it.
  if (job.watch.Stop()) return job.watch.Why();
  if (!opj_decode(job.codec.get(), job.stream.get(), job.picture.get()) ||
      !opj_end_decompress(job.codec.get(), job.stream.get())) {
    return job.Failure();
  }
  // A stop met while reading may have let OpenJPEG finish on the data it had.
  if (job.source.cancelled) return job.watch.Why();

  const auto layout = ReadLayout(picture);
  if (!layout) return layout.error();
  return ToImage(picture, *layout, static_cast<int>(width), static_cast<int>(height), job.watch);
}

}  // namespace

const Codec kJp2Codec = {CodecId::kJp2, "JPEG 2000", Sniff, Decode};

}  // namespace lumetry::imaging
