// Resampling fed one input row at a time, so a decoder can shrink rows as they come out of it
// and never hold the whole decoded picture. Internal to the image layer; Resample() is built on
// it too, so both ways give the same pixels.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/image.h"

namespace lumetry::imaging {

class RowResampler {
 public:
  // Resamples an inWidth x inHeight picture of `target.channels` (1 or 3) into `target`, whose
  // width, height and channels are set and whose pixels are allocated. `target` must outlive
  // this object. Sizes must be at least 1.
  RowResampler(int inWidth, int inHeight, Image& target);
  ~RowResampler();
  RowResampler(const RowResampler&) = delete;
  RowResampler& operator=(const RowResampler&) = delete;

  // Takes the next input row (rows in order, top to bottom) and writes every output row that
  // it completes. The row is copied: its buffer may be reused as soon as this returns.
  void AddRow(const std::uint8_t* row);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace lumetry::imaging
