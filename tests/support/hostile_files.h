// Files built to cost a decoder minutes of CPU in a few kilobytes, for the tests that check they
// are refused quickly: by the image layer, and in a whole run among good photos.
#pragma once

#include <cstdint>
#include <vector>

namespace lumetry::testing {

// IJG's progressive test photo (10 scans) with its last scan repeated `copies` more times, as a
// hostile file repeats a tiny scan to make the decoder pass over every block again and again.
std::vector<std::uint8_t> RepeatedScans(int copies);

// A valid 16 x 16 grey PNG whose data is followed by a million empty IDAT chunks.
std::vector<std::uint8_t> MillionIdatChunks();

// A 1 x 1,500,000 grey TIFF with one row per strip, every strip pointing at the same byte:
// one and a half million strips for a picture of 1.5 megapixels.
std::vector<std::uint8_t> MillionsOfStrips();

// A 4000 x 4000 grey progressive JPEG whose last scan is repeated until it has 480 scans: under
// the scan bound, so it is decoded, but slowly (seconds), as a photo in hand that a Cancel must
// not wait for.
std::vector<std::uint8_t> SlowProgressiveJpeg();

// Files that look like video containers, as a damaged photo may: read by a metadata library
// left to guess what they are, they hang or end the program.
//   EndlessQuickTime: 151 bytes, a QuickTime file type and a time-to-sample table of four
//     billion entries, which Exiv2's reader goes through one by one past the end of the file.
//   BrokenMatroska: an EBML header whose size has no length, on which Exiv2's reader stops the
//     program on an assertion.
//   LoopingAvi: a RIFF AVI whose list claims the whole of 4 GB.
std::vector<std::uint8_t> EndlessQuickTime();
std::vector<std::uint8_t> BrokenMatroska();
std::vector<std::uint8_t> LoopingAvi();

}  // namespace lumetry::testing
