#include <algorithm>
#include <cerrno>
#include <string>

#include "base/files.h"
#include "imaging/codecs/codec.h"
#include "imaging/pixels/colour.h"
#include "imaging/pixels/pixels.h"

namespace lumetry::imaging {
namespace {

constexpr std::size_t kSniffBytes = 64;
// The whole file is read into memory; no photo format we decode comes near this size.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 30;

const Codec* const kCodecs[] = {
    &kJpegCodec, &kPngCodec,  &kGifCodec,  &kTiffCodec, &kMngCodec,
    &kJp2Codec,  &kWebpCodec, &kHeifCodec, &kStbCodec,  &kRawCodec,
};

// A decoder's error names no file; the loader adds it.
Result<Image> WithPath(Result<Image> image, const std::string& path) {
  if (image) return image;
  Error error = image.error();
  error.path = path;
  if (error.what.empty() && error.kind != ErrorKind::kUnknownFormat) error.what = "cannot decode";
  return error;
}

// A decode that completed just as the stop came is dropped like one the stop cut short: a
// stop asks for the caller's time back, and the copies that would follow take more of it.
// Codecs that can look at the token inside their work do so as well; this covers the library
// calls that cannot be interrupted (WebP, HEIF, stb).
Result<Image> UnlessStopped(Result<Image> image, const LoadOptions& options) {
  if (image && options.stop.stop_requested()) return CancelledError();
  return image;
}

// The colour step comes last, on the picture as it will be used: after any resampling a copy is
// a fraction of the photo's pixels, and converting those costs a fraction as much.
Result<Image> InSrgbIfAsked(Result<Image> image, const LoadOptions& options) {
  if (image && options.toSrgb) ConvertToSrgb(*image);
  return image;
}

// DecodeImage before the colour step.
Result<Image> DecodeAsStored(std::span<const std::uint8_t> data, const LoadOptions& options) {
  if (options.stop.stop_requested()) return CancelledError();
  const Codec* codec = CodecFor(data);
  if (!codec) return UnknownFormatError(data);
  return UnlessStopped(codec->decode(data, options), options);
}

}  // namespace

std::span<const Codec* const> AllCodecs() { return kCodecs; }

const Codec* CodecFor(std::span<const std::uint8_t> data) {
  const auto head = data.first(std::min(data.size(), kSniffBytes));
  for (const Codec* codec : kCodecs) {
    if (codec->sniff(head)) return codec;
  }
  return nullptr;
}

Status CheckPixelBudget(std::uint64_t width, std::uint64_t height, std::uint64_t channels,
                        const LoadOptions& options) {
  if (width == 0 || height == 0) return Error{"", "", "the picture has no pixels"};
  // Each factor is below 2^32, so the product of two cannot overflow; check before the third.
  const std::uint64_t pixels = width * height;
  if (pixels > options.maxDecodedBytes / std::max<std::uint64_t>(channels, 1)) {
    return Error{"", "",
                 "the picture is too large (" + std::to_string(width) + " x " +
                     std::to_string(height) + " pixels)",
                 ErrorKind::kTooLarge};
  }
  return {};
}

Result<Image> DecodeImage(std::span<const std::uint8_t> data, const LoadOptions& options) {
  return InSrgbIfAsked(DecodeAsStored(data, options), options);
}

Result<Image> LoadImage(const std::string& path, const LoadOptions& options) {
  if (options.stop.stop_requested()) return WithPath(CancelledError(), path);
  auto data = ReadRegularFile(path, kMaxFileBytes, "photo");
  if (!data) return data.error();
  return WithPath(DecodeImage(*data, options), path);
}

Result<std::vector<std::uint8_t>> ReadPhotoFile(const std::string& path) {
  return ReadRegularFile(path, kMaxFileBytes, "photo");
}

Result<Image> LoadImageResampled(const std::string& path, const LoadOptions& options,
                                 const CopySizeRule& sizeFor) {
  if (options.stop.stop_requested()) return WithPath(CancelledError(), path);
  auto data = ReadRegularFile(path, kMaxFileBytes, "photo");
  if (!data) return data.error();
  return DecodeImageResampled(*data, path, options, sizeFor);
}

Result<Image> DecodeImageResampled(std::span<const std::uint8_t> data, const std::string& path,
                                   const LoadOptions& options, const CopySizeRule& sizeFor) {
  if (options.stop.stop_requested()) return WithPath(CancelledError(), path);
  if (const Codec* codec = CodecFor(data); codec && codec->decodeResampled) {
    return InSrgbIfAsked(
        WithPath(UnlessStopped(codec->decodeResampled(data, options, sizeFor), options), path),
        options);
  }
  auto image = WithPath(DecodeAsStored(data, options), path);
  if (!image) return image;
  // Resampling a large picture takes a while of its own, and cannot be interrupted.
  if (options.stop.stop_requested()) return WithPath(CancelledError(), path);
  // A decoder that never reduces may leave the full size unset: it is then the picture's own.
  const int fullWidth = image->sourceWidth > 0 ? image->sourceWidth : image->width;
  const int fullHeight = image->sourceHeight > 0 ? image->sourceHeight : image->height;
  const auto [width, height] = sizeFor(fullWidth, fullHeight);
  auto resampled = Resample(*image, width, height);
  if (!resampled) {
    Error error = resampled.error();
    error.path = path;
    error.what = "cannot resample";
    return error;
  }
  return InSrgbIfAsked(std::move(resampled), options);
}

}  // namespace lumetry::imaging
