// Camera raw through LibRaw (its thread-safe build): the camera's own processing
// (demosaic, camera white balance, sRGB, 8-bit output), turned upright by the file's flip.
// Asked last: many raw formats are TIFF underneath, and those reach the TIFF codec first.
// LibRaw's processing warnings (a missing white balance, odd metadata) are ignored, as the
// camera's own converter would; any error code refuses the file.
#include <libraw.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "imaging/codecs/codec.h"
#include "imaging/decode_watch.h"
#include "imaging/pixels/pixels.h"

namespace lumetry::imaging {
namespace {

bool StartsWith(std::span<const std::uint8_t> head, std::size_t at, std::string_view text) {
  return head.size() >= at + text.size() &&
         std::memcmp(head.data() + at, text.data(), text.size()) == 0;
}

// Raw formats that are not TIFF: each has a signature of its own.
bool Sniff(std::span<const std::uint8_t> head) {
  return StartsWith(head, 0, "FUJIFILMCCD-RAW") ||  // RAF
         (StartsWith(head, 0, std::string_view("II\x1a\0\0\0", 6)) &&
          StartsWith(head, 6, "HEAPCCDR")) ||                  // CRW
         StartsWith(head, 0, std::string_view("\0MRM", 4)) ||  // MRW
         StartsWith(head, 0, "FOVb") ||                        // X3F
         StartsWith(head, 0, "IIRO") ||
         StartsWith(head, 0, "IIRS") ||                                                       // ORF
         StartsWith(head, 0, "MMOR") || StartsWith(head, 0, std::string_view("IIU\0", 4)) ||  // RW2
         (StartsWith(head, 4, "ftyp") && StartsWith(head, 8, "crx "));                        // CR3
}

struct RawClose {
  void operator()(libraw_data_t* raw) const { libraw_close(raw); }
};
struct ProcessedFree {
  void operator()(libraw_processed_image_t* image) const { libraw_dcraw_clear_mem(image); }
};

// Stops the processing once the watch says so; LibRaw then returns LIBRAW_CANCELLED_BY_CALLBACK.
int CheckStop(void* data, LibRaw_progress, int, int) {
  return static_cast<DecodeWatch*>(data)->Stop() ? 1 : 0;
}

Error RawError(int code, std::span<const std::uint8_t> data, const DecodeWatch& watch) {
  if (code == LIBRAW_UNSUFFICIENT_MEMORY) return TooMuchMemoryError();
  if (code == LIBRAW_CANCELLED_BY_CALLBACK) return watch.Why();
  if (code == LIBRAW_FILE_UNSUPPORTED) return UnknownFormatError(data);
  if (code == LIBRAW_IO_ERROR) return DecodeError("the file ends early (truncated camera raw)");
  return DecodeError(std::string("camera raw data is corrupt: ") + libraw_strerror(code));
}

Result<Image> Decode(std::span<const std::uint8_t> data, const LoadOptions& options) {
  std::unique_ptr<libraw_data_t, RawClose> raw(libraw_init(0));
  if (!raw) throw std::bad_alloc();
  DecodeWatch watch(options);
  libraw_set_progress_handler(raw.get(), CheckStop, &watch);
  // LibRaw's own cap on what unpacking may allocate (2 GB unless told), brought down to ours:
  // a header that lies about the sensor size is then refused inside LibRaw as well.
  raw->params.max_raw_memory_mb = static_cast<unsigned>(
      std::clamp<std::uint64_t>(options.maxDecodedBytes >> 20, 64, LIBRAW_MAX_ALLOC_MB_DEFAULT));

  // LibRaw only reads the buffer, but its C API takes a non-const pointer.
  int code = libraw_open_buffer(raw.get(), const_cast<std::uint8_t*>(data.data()), data.size());
  if (code != LIBRAW_SUCCESS) return RawError(code, data, watch);

  // Unpacking keeps the sensor data (16 bits a sample) and processing four 16-bit channels per
  // pixel; both must fit before either is allocated.
  const libraw_image_sizes_t& sizes = raw->sizes;
  for (const auto& [w, h] :
       {std::pair<std::uint64_t, std::uint64_t>{sizes.raw_width, sizes.raw_height},
        {sizes.width, sizes.height}}) {
    if (auto fits = CheckPixelBudget(w, h, 10, options); !fits) return fits.error();
  }
  watch.SetPixels(std::uint64_t{sizes.raw_width} * sizes.raw_height);

  raw->params.output_bps = 8;
  raw->params.use_camera_wb = 1;
  raw->params.user_flip = -1;  // the file's own orientation
  if ((code = libraw_unpack(raw.get())) != LIBRAW_SUCCESS) return RawError(code, data, watch);
  if ((code = libraw_dcraw_process(raw.get())) != LIBRAW_SUCCESS) {
    return RawError(code, data, watch);
  }
  int error = LIBRAW_SUCCESS;
  std::unique_ptr<libraw_processed_image_t, ProcessedFree> processed(
      libraw_dcraw_make_mem_image(raw.get(), &error));
  if (!processed) {
    return RawError(error != LIBRAW_SUCCESS ? error : LIBRAW_UNSPECIFIED_ERROR, data, watch);
  }
  if (processed->type != LIBRAW_IMAGE_BITMAP || processed->bits != 8 ||
      (processed->colors != 1 && processed->colors != 3) ||
      static_cast<std::uint64_t>(processed->data_size) <
          std::uint64_t{processed->width} * processed->height * processed->colors) {
    return DecodeError("camera raw data is corrupt: unexpected output layout");
  }

  Image image = NewImage(processed->width, processed->height, processed->colors);
  std::memcpy(image.pixels.data(), processed->data, image.pixels.size());
  return image;
}

}  // namespace

const Codec kRawCodec = {CodecId::kRaw, "camera raw", Sniff, Decode};

}  // namespace lumetry::imaging
