// HEIF, HEIC and AVIF through libheif: the primary picture, with the file's rotation and
// mirroring applied (libheif does that unless told not to), alpha blended over white. Any
// libheif error refuses the file; it has no warnings to weigh.
#include <libheif/heif.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "imaging/codec.h"
#include "imaging/decode_watch.h"
#include "imaging/memory_reader.h"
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

// Items a file may list (each grid tile of the picture is one, beside thumbnails, EXIF and
// depth maps). A phone's 12 MP photo has about 50, a 48 MP one about 200; libheif decodes each
// tile with a decoder of its own, and a grid of tens of thousands of tiny tiles costs minutes.
constexpr std::uint64_t kMaxItems = 4096;

// The entry count of meta/iinf, found by walking the boxes; 0 when the file has none that can
// be read (libheif then says what is wrong).
std::uint64_t CountItems(std::span<const std::uint8_t> data) {
  MemoryReader input(data);
  // Returns the payload of the first box of `type` among those from here to `end`.
  auto find = [&input](const char* type, std::size_t end) -> std::optional<std::size_t> {
    while (input.tell() + 8 <= end) {
      const std::size_t start = input.tell();
      std::uint64_t size = input.ReadU32(ByteOrder::kBigEndian).value_or(0);
      char name[4];
      input.Read(name, 4);
      if (size == 1) {
        const std::uint64_t high = input.ReadU32(ByteOrder::kBigEndian).value_or(0);
        size = high << 32 | input.ReadU32(ByteOrder::kBigEndian).value_or(0);
      } else if (size == 0) {
        size = end - start;
      }
      if (size < input.tell() - start || size > end - start) return std::nullopt;
      if (std::memcmp(name, type, 4) == 0) return start + static_cast<std::size_t>(size);
      input.Seek(static_cast<std::int64_t>(start + size));
    }
    return std::nullopt;
  };
  const auto metaEnd = find("meta", data.size());
  if (!metaEnd) return 0;
  input.Skip(4);  // version and flags
  if (!find("iinf", *metaEnd)) return 0;
  std::uint8_t version = 0;
  input.Read(&version, 1);
  input.Skip(3);
  return version == 0 ? input.ReadU16(ByteOrder::kBigEndian).value_or(0)
                      : input.ReadU32(ByteOrder::kBigEndian).value_or(0);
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
  if (const std::uint64_t items = CountItems(data); items > kMaxItems) {
    return DecodeError("the HEIF file lists too many items (" + GroupedCount(items) +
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
  // The decoder keeps its own planes next to ours: count both.
  if (auto fits =
          CheckPixelBudget(width > 0 ? width : 0, height > 0 ? height : 0, alpha ? 8 : 6, options);
      !fits) {
    return fits.error();
  }
  watch.SetPixels(static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height));
  if (watch.Stop()) return watch.Why();
  // The picture's coded stream states a size of its own, which libheif decodes before it finds
  // that it does not match: a 939-byte file claiming 4 x 4 had its stream claim 25458 x 30752,
  // costing 11 s and 2.3 GB before being refused. No coded picture (a grid tile is smaller
  // still) is larger than the picture it makes, give or take the encoder's block padding.
  constexpr int kCodingSlack = 256;
  heif_context_set_maximum_image_size_limit(context.get(), std::max(width, height) + kCodingSlack);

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
