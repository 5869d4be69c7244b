// libjpeg's error manager, set up in this one place for the JPEG decoder and encoder: a fatal
// error formats its message into a fixed buffer and jumps back to the setjmp of the step that
// was running; warnings print nothing. Internal to the image layer; include after jpeglib.h.
#pragma once

#include <csetjmp>

namespace lumetry::imaging {

struct JpegFailure {
  jpeg_error_mgr mgr;  // first member: libjpeg hands us a pointer to it
  std::jmp_buf back;
  char text[JMSG_LENGTH_MAX];
  bool cancelled;   // decoding: the decode watch ended it (a stop request or the budget)
  bool endedEarly;  // decoding: libjpeg warned that the data ran out
};

// Clears `failure`, installs our hooks in it and returns the pointer for the `err` field of a
// (de)compress struct, which must be set before jpeg_create_(de)compress. `failure` must outlive
// that struct.
jpeg_error_mgr* UseJpegFailure(JpegFailure& failure);

}  // namespace lumetry::imaging
