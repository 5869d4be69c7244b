// HEIF, HEIC and AVIF through libheif: the primary picture, with the file's rotation and
// mirroring applied (libheif does that unless told not to), alpha blended over white. Any
// libheif error refuses the file; it has no warnings to weigh.
#include <libheif/heif.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string_view>

#include "imaging/codec.h"
#include "imaging/pixels.h"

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
  InitialiseOnce();
  std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
  if (!context) throw std::bad_alloc();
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
  // The decoder keeps its own planes next to ours: count both.
  if (auto fits =
          CheckPixelBudget(width > 0 ? width : 0, height > 0 ? height : 0, alpha ? 8 : 6, options);
      !fits) {
    return fits.error();
  }
  if (options.stop.stop_requested()) return CancelledError();

  heif_image* rawImage = nullptr;
  error = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                            nullptr);
  std::unique_ptr<heif_image, ImageRelease> decoded(rawImage);
  if (error.code != heif_error_Ok) return HeifError(error);
  if (options.stop.stop_requested()) return CancelledError();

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
