// JPEG encoding over libjpeg's 6b API, into memory. The copies are plain baseline JPEGs with
// the standard Huffman tables, which every browser and viewer reads; the quality scaling is
// libjpeg's own, so quality 100 and above give the same file.
//
// As in the decoder, the libjpeg calls run inside one C-style function with its own setjmp,
// and the C++ wrapper turns its code into an Error.

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// jpeglib.h needs size_t and FILE declared before it.
// clang-format off
#include <jpeglib.h>

#include "imaging/jpeg/jpeg_failure.h"
// clang-format on

#include "imaging/image.h"

namespace lumetry::imaging {
namespace {

// The compressor, its error manager and the output buffer libjpeg grows, owned together.
class JpegCompress {
 public:
  JpegCompress() {
    std::memset(&info_, 0, sizeof info_);
    info_.err = UseJpegFailure(failure_);
  }
  ~JpegCompress() {
    if (created_) jpeg_destroy_compress(&info_);
    std::free(output_);
  }
  JpegCompress(const JpegCompress&) = delete;
  JpegCompress& operator=(const JpegCompress&) = delete;

  jpeg_compress_struct info_;
  JpegFailure failure_;
  bool created_ = false;
  unsigned char* output_ = nullptr;  // malloc'd by jpeg_mem_dest, freed here
  unsigned long outputSize_ = 0;
};

struct EncodeRequest {
  const Image* image;
  int quality;
  unsigned density;
  bool writeProfile;
};

int EncodeAll(JpegCompress* c, const EncodeRequest* request) {
  if (setjmp(c->failure_.back)) return 1;
  c->created_ = true;  // destroying a never-created struct is harmless: its memory manager is null
  jpeg_create_compress(&c->info_);
  jpeg_compress_struct* info = &c->info_;
  jpeg_mem_dest(info, &c->output_, &c->outputSize_);

  const Image& image = *request->image;
  info->image_width = static_cast<JDIMENSION>(image.width);
  info->image_height = static_cast<JDIMENSION>(image.height);
  info->input_components = image.channels;
  info->in_color_space = image.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(info);
  jpeg_set_quality(info, request->quality, TRUE);
  info->optimize_coding = FALSE;
  info->dct_method = JDCT_ISLOW;
  if (image.channels == 3) {
    info->comp_info[0].h_samp_factor = 2;
    info->comp_info[0].v_samp_factor = 2;
    for (int i = 1; i < 3; ++i) {
      info->comp_info[i].h_samp_factor = 1;
      info->comp_info[i].v_samp_factor = 1;
    }
  }
  info->write_JFIF_header = TRUE;
  info->density_unit = 1;  // dots per inch
  info->X_density = static_cast<UINT16>(request->density);
  info->Y_density = static_cast<UINT16>(request->density);

  jpeg_start_compress(info, TRUE);
  if (request->writeProfile) {
    jpeg_write_icc_profile(info, image.iccProfile.data(),
                           static_cast<unsigned>(image.iccProfile.size()));
  }
  while (info->next_scanline < info->image_height) {
    // libjpeg takes non-const rows but only reads them.
    JSAMPROW row = const_cast<std::uint8_t*>(image.row(static_cast<int>(info->next_scanline)));
    jpeg_write_scanlines(info, &row, 1);
  }
  jpeg_finish_compress(info);
  return 0;
}

}  // namespace

Result<std::vector<std::uint8_t>> EncodeJpeg(const Image& image, int quality) {
  if (image.empty() || image.width < 1 || image.height < 1) {
    return Error{"", "", "there is no picture to encode"};
  }
  if (image.channels != 1 && image.channels != 3) {
    return Error{"", "", "JPEG can save only RGB or GreyScale images"};
  }
  if (image.width > JPEG_MAX_DIMENSION || image.height > JPEG_MAX_DIMENSION) {
    return Error{"", "", "the picture is too large for JPEG"};
  }
  // The JFIF density field holds 1..65535 dots per inch; 96 stands in when the photo gave none.
  const int dpi = image.dotsPerInch > 0 ? std::min(image.dotsPerInch, 65535) : 96;
  // A profile needs one APP2 segment per 65519 bytes and the segment count is one byte; a
  // larger profile is left out rather than written as a broken chain.
  constexpr std::size_t kMaxProfile = std::size_t{255} * 65519;
  const bool writeProfile = !image.iccProfile.empty() && image.iccProfile.size() <= kMaxProfile;
  const EncodeRequest request{&image, std::clamp(quality, 1, 100), static_cast<unsigned>(dpi),
                              writeProfile};
  JpegCompress c;
  if (EncodeAll(&c, &request) != 0) {
    return Error{"", "", std::string("JPEG encoding failed (") + c.failure_.text + ")"};
  }
  return std::vector<std::uint8_t>(c.output_, c.output_ + c.outputSize_);
}

}  // namespace lumetry::imaging
