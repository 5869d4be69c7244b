// The pixel size of a JPEG from its header alone: libjpeg reads the file through stdio, a few
// kilobytes at a time, and stops at the frame header, so a copy's size costs a fraction of its
// bytes. The copies we write carry no orientation tag, so the stored size is the shown size.
// clang-format off
#include <cstdio>
// clang-format on

#include <jpeglib.h>

#include <cerrno>

#include "base/files.h"
#include "base/system_calls.h"
#include "imaging/image.h"
#include "imaging/jpeg/jpeg_failure.h"

namespace lumetry::imaging {
namespace {

// Kept out of ReadJpegSize so that nothing there with a destructor spans the longjmp.
bool ReadHeader(std::FILE* file, JpegHeader& header) {
  jpeg_decompress_struct info;
  JpegFailure failure;
  info.err = UseJpegFailure(failure);
  if (setjmp(failure.back)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  const int read = jpeg_read_header(&info, TRUE);
  header.width = static_cast<int>(info.image_width);
  header.height = static_cast<int>(info.image_height);
  header.progressive = info.progressive_mode;
  jpeg_destroy_decompress(&info);
  return read == JPEG_HEADER_OK && header.width > 0 && header.height > 0;
}

}  // namespace

Result<JpegHeader> ReadJpegHeader(const std::string& path) {
  const int fd = sys::Open(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return Error{path, "cannot read", ErrnoText(errno)};
  FileInfo st;
  if (sys::FileStat(fd, &st) != 0 || !st.regular()) {
    sys::Close(fd);
    return Error{path, "cannot read", "it is not a regular file"};
  }
  std::FILE* file = fdopen(fd, "rb");
  if (!file) {
    const int code = errno;
    sys::Close(fd);
    return Error{path, "cannot read", ErrnoText(code)};
  }
  JpegHeader header;
  const bool read = ReadHeader(file, header);
  std::fclose(file);
  if (!read) return Error{path, "cannot read", "it is not a JPEG whose size can be read"};
  return header;
}

Result<std::pair<int, int>> ReadJpegSize(const std::string& path) {
  auto header = ReadJpegHeader(path);
  if (!header) return header.error();
  return std::pair{header->width, header->height};
}

}  // namespace lumetry::imaging
