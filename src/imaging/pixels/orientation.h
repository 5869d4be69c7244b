// Mirrors and quarter turns of whole pictures, shared by the quarter-turn operations and by the
// decoders that honour an orientation tag. Internal to the image layer.
#pragma once

#include "imaging/image.h"

namespace lumetry::imaging {

// Orientation values as EXIF and TIFF number them: how the stored rows must be turned or
// mirrored to show the picture upright.
enum class Orientation {
  kUpright = 1,
  kMirrored = 2,            // mirror left-right
  kUpsideDown = 3,          // turn 180 degrees
  kMirroredUpsideDown = 4,  // mirror top-bottom
  kTransposed = 5,          // mirror left-right, then turn a quarter counter-clockwise
  kTurnedLeft = 6,          // stored turned left: turn a quarter clockwise to show it
  kTransverse = 7,          // mirror left-right, then turn a quarter clockwise
  kTurnedRight = 8,         // stored turned right: turn a quarter counter-clockwise to show it
};

// True for the orientations that swap width and height.
inline bool SwapsSides(Orientation orientation) { return static_cast<int>(orientation) >= 5; }

// Returns the picture as it must be shown for `orientation`. Pixels are copied exactly; the
// full-size dimensions (sourceWidth/sourceHeight) swap along with width and height; resolution
// and profile are kept. Values outside 1..8 are treated as upright.
Image Reorient(const Image& source, Orientation orientation);

}  // namespace lumetry::imaging
