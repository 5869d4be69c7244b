// jpeglib.h needs size_t and FILE declared before it.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "imaging/jpeg/jpeg_failure.h"

#include <cstring>

namespace lumetry::imaging {
namespace {

[[noreturn]] void JumpOnJpegError(j_common_ptr ci) {
  auto* failure = reinterpret_cast<JpegFailure*>(ci->err);
  ci->err->format_message(ci, failure->text);
  std::longjmp(failure->back, 1);
}

// Nothing is printed. A warning that the data ran out is remembered, so that a header cut short
// is reported as a truncated file rather than as the structure error libjpeg meets next, and so
// that a picture cut short is reported as damaged although it decoded. A marker met in the
// middle of the compressed data means the same: the scan stopped before the picture was whole.
// Only a decompressor gives these two warnings, so the encoder's are all simply dropped.
void KeepJpegMessageQuiet(j_common_ptr ci, int level) {
  if (level < 0 && (ci->err->msg_code == JWRN_JPEG_EOF || ci->err->msg_code == JWRN_HIT_MARKER)) {
    reinterpret_cast<JpegFailure*>(ci->err)->endedEarly = true;
  }
}

}  // namespace

jpeg_error_mgr* UseJpegFailure(JpegFailure& failure) {
  std::memset(&failure, 0, sizeof failure);
  jpeg_error_mgr* mgr = jpeg_std_error(&failure.mgr);
  mgr->error_exit = JumpOnJpegError;
  mgr->emit_message = KeepJpegMessageQuiet;
  return mgr;
}

}  // namespace lumetry::imaging
