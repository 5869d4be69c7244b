// libjpeg's error manager as the JPEG decoder and encoder use it: a fatal error formats its
// message into a fixed buffer and jumps back to the setjmp of the step that was running.
// Internal to the image layer; include after jpeglib.h.
#pragma once

#include <csetjmp>

namespace lumetry::imaging {

struct JpegFailure {
  jpeg_error_mgr mgr;  // first member: libjpeg hands us a pointer to it
  std::jmp_buf back;
  char text[JMSG_LENGTH_MAX];
  bool cancelled;   // decoding: a stop request ended it
  bool endedEarly;  // decoding: libjpeg warned that the data ran out
};

[[noreturn]] inline void JumpOnJpegError(j_common_ptr ci) {
  auto* failure = reinterpret_cast<JpegFailure*>(ci->err);
  ci->err->format_message(ci, failure->text);
  std::longjmp(failure->back, 1);
}

}  // namespace lumetry::imaging
