/*
 * Compresses a picture, asked for one row at a time, into a JPEG in memory. The calls follow the
 * order libjpeg demands, from error handler to destroy, and the caller's two callbacks are fitted
 * in between.
 */
#include "support/jpeg_fixture.h"

#include <cstdlib>

namespace lumetry::testing {

std::vector<std::uint8_t> CompressedJpeg(
    int width, int height, int components, J_COLOR_SPACE space,
    const std::function<void(jpeg_compress_struct&)>& configure,
    const std::function<void(int y, JSAMPLE* row)>& fill,
    const std::vector<std::uint8_t>& profile) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = space;
  jpeg_set_defaults(&info);
  // Runs after jpeg_set_defaults, which would overwrite its choices, and before
  // jpeg_start_compress, which acts on them.
  configure(info);
  jpeg_start_compress(&info, TRUE);
  if (!profile.empty()) {
    // The profile goes into markers that must come after the start and before the first scanline.
    jpeg_write_icc_profile(&info, profile.data(), static_cast<unsigned>(profile.size()));
  }
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * components);
  while (info.next_scanline < info.image_height) {
    fill(static_cast<int>(info.next_scanline), row.data());
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // libjpeg allocated the buffer with malloc and leaves it to the caller to free.
  std::vector<std::uint8_t> jpeg(buffer, buffer + size);
  std::free(buffer);
  return jpeg;
}

}  // namespace lumetry::testing
