// The pixel size of a JPEG from its header alone: libjpeg reads the file through stdio, a few
// kilobytes at a time, and stops at the frame header, so a copy's size costs a fraction of its
// bytes. The copies we write carry no orientation tag, so the stored size is the shown size.
// clang-format off
#include <cstdio>
// clang-format on

#include <fcntl.h>
#include <jpeglib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "imaging/image.h"
#include "imaging/jpeg_failure.h"

namespace lumetry::imaging {
namespace {

// Kept out of ReadJpegSize so that nothing there with a destructor spans the longjmp.
bool ReadHeader(std::FILE* file, int& width, int& height) {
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
  width = static_cast<int>(info.image_width);
  height = static_cast<int>(info.image_height);
  jpeg_destroy_decompress(&info);
  return read == JPEG_HEADER_OK && width > 0 && height > 0;
}

}  // namespace

Result<std::pair<int, int>> ReadJpegSize(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Error{path, "cannot read", ErrnoText(errno)};
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Error{path, "cannot read", "it is not a regular file"};
  }
  std::FILE* file = fdopen(fd, "rb");
  if (!file) {
    const int code = errno;
    close(fd);
    return Error{path, "cannot read", ErrnoText(code)};
  }
  int width = 0, height = 0;
  const bool read = ReadHeader(file, width, height);
  std::fclose(file);
  if (!read) return Error{path, "cannot read", "it is not a JPEG whose size can be read"};
  return std::pair{width, height};
}

}  // namespace lumetry::imaging
