// WebP through libwebp: still pictures (lossy, lossless, with alpha) and the first frame of an
// animation, blended over white. Any decoder complaint refuses the file.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "imaging/codecs/codec.h"
#include "imaging/decode_watch.h"
#include "imaging/pixels/pixels.h"

namespace lumetry::imaging {
namespace {

Error WebpError(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return DecodeError("the file ends early (truncated WebP)");
    case VP8_STATUS_OUT_OF_MEMORY:
      return TooMuchMemoryError();
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return DecodeError("this kind of WebP cannot be shown");
    default:
      return DecodeError("WebP data is corrupt");
  }
}

struct DemuxFree {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct IncrementalFree {
  void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};
struct AnimFree {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};
struct IteratorRelease {
  WebPChunkIterator* iterator;
  ~IteratorRelease() { WebPDemuxReleaseChunkIterator(iterator); }
};

std::vector<std::uint8_t> ReadProfile(const WebPData& whole) {
  std::unique_ptr<WebPDemuxer, DemuxFree> demux(WebPDemux(&whole));
  if (!demux || !(WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG)) return {};
  WebPChunkIterator chunk;
  if (!WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk)) return {};
  IteratorRelease release{&chunk};
  return {chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size};
}

// The caller has checked the canvas size from the header against the budget.
Result<Image> DecodeFirstFrame(const WebPData& whole, std::uint32_t expectedWidth,
                               std::uint32_t expectedHeight) {
  WebPAnimDecoderOptions animOptions;
  if (!WebPAnimDecoderOptionsInit(&animOptions)) return DecodeError("the WebP decoder is too old");
  animOptions.color_mode = MODE_RGBA;
  animOptions.use_threads = 0;
  std::unique_ptr<WebPAnimDecoder, AnimFree> decoder(WebPAnimDecoderNew(&whole, &animOptions));
  if (!decoder) return DecodeError("WebP data is corrupt or the file ends early");
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || info.canvas_width != expectedWidth ||
      info.canvas_height != expectedHeight) {
    return DecodeError("WebP data is corrupt: the canvas size is inconsistent");
  }
  const std::uint32_t width = info.canvas_width, height = info.canvas_height;
  std::uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas) {
    return DecodeError("WebP data is corrupt: the first frame cannot be read");
  }
  Image image = NewImage(static_cast<int>(width), static_cast<int>(height), 3);
  CompositeOverWhite(canvas, image.pixels.data(), static_cast<std::size_t>(width) * height, 3);
  return image;
}

bool Sniff(std::span<const std::uint8_t> head) {
  return head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
         std::memcmp(head.data() + 8, "WEBP", 4) == 0;
}

// A still picture, decoded straight into our pixels. It is fed to libwebp's incremental decoder
// a slice at a time, so that a stop is seen between slices of even the largest picture; the
// pixels are the same as a one-call decode gives.
Result<Image> DecodeStill(std::span<const std::uint8_t> data, WebPDecoderConfig& config,
                          DecodeWatch& watch) {
  const int width = config.input.width, height = config.input.height;
  const int channels = config.input.has_alpha ? 4 : 3;
  Image image = NewImage(width, height, channels);
  config.output.colorspace = channels == 4 ? MODE_RGBA : MODE_RGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image.pixels.data();
  config.output.u.RGBA.stride = static_cast<int>(image.rowBytes());
  config.output.u.RGBA.size = image.pixels.size();
  // The features were read above; the decoder takes them from `config`.
  std::unique_ptr<WebPIDecoder, IncrementalFree> decoder(WebPIDecode(nullptr, 0, &config));
  if (!decoder) throw std::bad_alloc();
  constexpr std::size_t kSlice = 256 * 1024;
  VP8StatusCode status = VP8_STATUS_SUSPENDED;
  for (std::size_t fed = 0; status == VP8_STATUS_SUSPENDED && fed < data.size();) {
    if (watch.Stop()) return watch.Why();
    fed += std::min(kSlice, data.size() - fed);
    status = WebPIUpdate(decoder.get(), data.data(), fed);
  }
  // Still waiting for data once it all went in: the file ends before the picture does.
  if (status == VP8_STATUS_SUSPENDED) status = VP8_STATUS_NOT_ENOUGH_DATA;
  if (status != VP8_STATUS_OK) return WebpError(status);
  if (channels == 4) {
    CompositeOverWhite(image.pixels.data(), image.pixels.data(),
                       static_cast<std::size_t>(width) * height, 3);
    image.channels = 3;
    image.pixels.resize(image.rowBytes() * height);
  }
  return image;
}

Result<Image> Decode(std::span<const std::uint8_t> data, const LoadOptions& options) {
  DecodeWatch watch(options);
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return DecodeError("the WebP decoder is too old");
  const VP8StatusCode status = WebPGetFeatures(data.data(), data.size(), &config.input);
  if (status != VP8_STATUS_OK) return WebpError(status);
  const WebPData whole{data.data(), data.size()};

  const int width = config.input.width, height = config.input.height;
  const int channels = config.input.has_alpha ? 4 : 3;
  // An animation needs a canvas and a copy of it for disposal: count both.
  if (auto fits = CheckPixelBudget(width > 0 ? width : 0, height > 0 ? height : 0,
                                   config.input.has_animation ? 8 : channels, options);
      !fits) {
    return fits.error();
  }
  watch.SetPixels(static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height));
  Result<Image> decoded = config.input.has_animation
                              ? DecodeFirstFrame(whole, static_cast<std::uint32_t>(width),
                                                 static_cast<std::uint32_t>(height))
                              : DecodeStill(data, config, watch);
  if (!decoded) return decoded;
  // An animation's first frame is one library call: the watch can only judge it afterwards.
  if (watch.Stop()) return watch.Why();
  decoded->iccProfile = ReadProfile(whole);
  return decoded;
}

}  // namespace

const Codec kWebpCodec = {CodecId::kWebp, "WebP", Sniff, Decode};

}  // namespace lumetry::imaging
