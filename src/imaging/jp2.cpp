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

#include "imaging/codec.h"
#include "imaging/pixels.h"

namespace lumetry::imaging {
namespace {

constexpr std::uint8_t kJp2Signature[12] = {0,   0,   0,    12,   'j',  'P',
                                            ' ', ' ', '\r', '\n', 0x87, '\n'};
constexpr std::uint8_t kJ2kSignature[4] = {0xff, 0x4f, 0xff, 0x51};

struct Jp2Source {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t position;
};

OPJ_SIZE_T ReadStream(void* out, OPJ_SIZE_T length, void* user) {
  auto* source = static_cast<Jp2Source*>(user);
  if (source->position >= source->size) return static_cast<OPJ_SIZE_T>(-1);
  const std::size_t count = std::min<std::size_t>(length, source->size - source->position);
  std::memcpy(out, source->data + source->position, count);
  source->position += count;
  return count;
}

OPJ_OFF_T SkipStream(OPJ_OFF_T length, void* user) {
  auto* source = static_cast<Jp2Source*>(user);
  if (length < 0) {
    const std::size_t back =
        std::min<std::size_t>(static_cast<std::size_t>(-length), source->position);
    source->position -= back;
    return -static_cast<OPJ_OFF_T>(back);
  }
  const std::size_t count =
      std::min<std::size_t>(static_cast<std::size_t>(length), source->size - source->position);
  source->position += count;
  return static_cast<OPJ_OFF_T>(count);
}

OPJ_BOOL SeekStream(OPJ_OFF_T offset, void* user) {
  auto* source = static_cast<Jp2Source*>(user);
  if (offset < 0 || static_cast<std::uint64_t>(offset) > source->size) return OPJ_FALSE;
  source->position = static_cast<std::size_t>(offset);
  return OPJ_TRUE;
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

std::uint64_t Big32(const std::uint8_t* p) {
  return std::uint64_t{p[0]} << 24 | std::uint64_t{p[1]} << 16 | std::uint64_t{p[2]} << 8 | p[3];
}

// OpenJPEG sets up every tile's coding parameters while it reads the main header, before it
// hands us the size: roughly 6 KB per tile and 1.2 KB per tile and component. An 82-byte code
// stream with 3x4-pixel tiles made it allocate 245 MB that way. So the SIZ marker is read here
// first and that cost checked against the budget, with the pixels.
Status CheckCodeStreamCost(std::span<const std::uint8_t> data, const LoadOptions& options) {
  constexpr std::uint8_t kSocSiz[4] = {0xff, 0x4f, 0xff, 0x51};
  const auto at = std::search(data.begin(), data.end(), std::begin(kSocSiz), std::end(kSocSiz));
  if (data.end() - at < 4 + 2 + 2 + 32 + 2) return {};  // no readable SIZ: OpenJPEG will say why
  const std::uint8_t* siz = &*at + 6;                   // past SOC, SIZ marker and length
  const std::uint64_t xsiz = Big32(siz + 2), ysiz = Big32(siz + 6), xosiz = Big32(siz + 10),
                      yosiz = Big32(siz + 14), xtsiz = Big32(siz + 18), ytsiz = Big32(siz + 22),
                      xtosiz = Big32(siz + 26), ytosiz = Big32(siz + 30);
  const std::uint64_t components = std::uint64_t{siz[34]} << 8 | siz[35];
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

Result<Image> Decode(std::span<const std::uint8_t> data, const LoadOptions& options) {
  if (auto cost = CheckCodeStreamCost(data, options); !cost) return cost.error();
  const bool isJp2 = data.size() >= 12 && std::memcmp(data.data(), kJp2Signature, 12) == 0;
  std::unique_ptr<opj_codec_t, CodecFree> codec(
      opj_create_decompress(isJp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  if (!codec) throw std::bad_alloc();
  Jp2Messages messages{};
  opj_set_error_handler(codec.get(), KeepFirstError, &messages);
  opj_set_warning_handler(codec.get(), IgnoreMessage, nullptr);
  opj_set_info_handler(codec.get(), IgnoreMessage, nullptr);

  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(codec.get(), &parameters)) return Jp2Error(messages);

  Jp2Source source{data.data(), data.size(), 0};
  std::unique_ptr<opj_stream_t, StreamFree> stream(opj_stream_create(64 * 1024, OPJ_TRUE));
  if (!stream) throw std::bad_alloc();
  opj_stream_set_user_data(stream.get(), &source, nullptr);
  opj_stream_set_user_data_length(stream.get(), data.size());
  opj_stream_set_read_function(stream.get(), ReadStream);
  opj_stream_set_skip_function(stream.get(), SkipStream);
  opj_stream_set_seek_function(stream.get(), SeekStream);

  opj_image_t* header = nullptr;
  const bool headerRead = opj_read_header(stream.get(), codec.get(), &header);
  std::unique_ptr<opj_image_t, ImageFree> picture(header);
  if (!headerRead || !picture) return Jp2Error(messages);
  if (picture->numcomps == 0 || !picture->comps) return DecodeError("the picture has no pixels");

  const std::uint64_t width = picture->x1 > picture->x0 ? picture->x1 - picture->x0 : 0;
  const std::uint64_t height = picture->y1 > picture->y0 ? picture->y1 - picture->y0 : 0;
  // OpenJPEG keeps every component as 32-bit samples, once in the tile being decoded and once
  // in the picture it hands back.
  if (auto fits = CheckPixelBudget(width, height, std::uint64_t{8} * picture->numcomps, options);
      !fits) {
    return fits.error();
  }
  if (options.stop.stop_requested()) return CancelledError();
  if (!opj_decode(codec.get(), stream.get(), picture.get()) ||
      !opj_end_decompress(codec.get(), stream.get())) {
    return Jp2Error(messages);
  }
  if (options.stop.stop_requested()) return CancelledError();

  // Which component is what. Alpha is the one the file marks as such; files that mark none
  // but have 2 or 4 components carry it last.
  const int count = static_cast<int>(picture->numcomps);
  int alpha = -1;
  for (int i = 0; i < count; ++i) {
    if (picture->comps[i].alpha) alpha = i;
  }
  const bool cmyk = picture->color_space == OPJ_CLRSPC_CMYK && count >= 4;
  if (alpha < 0 && !cmyk && (count == 2 || count == 4)) alpha = count - 1;
  std::vector<int> colour;
  for (int i = 0; i < count && colour.size() < (cmyk ? 4u : 3u); ++i) {
    if (i != alpha) colour.push_back(i);
  }
  if (colour.empty()) return DecodeError("JPEG 2000 data is corrupt: no colour component");
  const bool grey = colour.size() < 3;
  if (grey) colour = {colour.front()};
  if (cmyk && colour.size() < 4)
    return DecodeError("JPEG 2000 data is corrupt: CMYK without black");
  for (int i : colour) {
    const opj_image_comp_t& comp = picture->comps[i];
    if (!comp.data || comp.w == 0 || comp.h == 0) {
      return DecodeError("JPEG 2000 data is corrupt: a component has no samples");
    }
  }
  if (alpha >= 0 && !picture->comps[alpha].data) alpha = -1;
  const bool ycc = !grey && !cmyk &&
                   (picture->color_space == OPJ_CLRSPC_SYCC ||
                    ((picture->color_space == OPJ_CLRSPC_UNKNOWN ||
                      picture->color_space == OPJ_CLRSPC_UNSPECIFIED) &&
                     (picture->comps[colour[1]].dx > 1 || picture->comps[colour[1]].dy > 1)));

  const int w = static_cast<int>(width), h = static_cast<int>(height);
  std::vector<Plane> planes;
  for (int i : colour) planes.emplace_back(picture->comps[i], w, h);
  std::optional<Plane> alphaPlane;
  if (alpha >= 0) alphaPlane.emplace(picture->comps[alpha], w, h);

  Image image = NewImage(w, h, grey ? 1 : 3);
  std::uint8_t* out = image.pixels.data();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t px[3];
      if (grey) {
        px[0] = planes[0].At(x, y);
      } else if (cmyk) {
        const int k = 255 - planes[3].At(x, y);
        for (int c = 0; c < 3; ++c)
          px[c] = static_cast<std::uint8_t>((255 - planes[c].At(x, y)) * k / 255);
      } else if (ycc) {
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

  if (picture->icc_profile_buf && picture->icc_profile_len > 0) {
    image.iccProfile.assign(picture->icc_profile_buf,
                            picture->icc_profile_buf + picture->icc_profile_len);
  }
  return image;
}

}  // namespace

const Codec kJp2Codec = {"JPEG 2000", Sniff, Decode};

}  // namespace lumetry::imaging
