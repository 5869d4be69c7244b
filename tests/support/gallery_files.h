// Helpers that put photos in a test gallery and look at what a run left there: corner photos and
// real photographs written under the names a test gives, the size of a picture, and a snapshot of
// the copies to tell whether a run touched them.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace lumetry::testing {

// Writes a corner photo (CornerPhoto) of `width` x `height` at `path`, making the folders it is
// in.
void WritePhoto(const std::string& path, int width, int height);

// A photo for a test gallery, under `name` there: a copy of the real photograph `photograph`
// (a TestPhoto name), or, without one, a corner photo of `width` x `height`.
struct GalleryPhoto {
  std::string name;
  std::string photograph;
  int width = 0;
  int height = 0;
};

// Puts `photos` in the folder `dir`, each under its name.
void FillGallery(const std::string& dir, const std::vector<GalleryPhoto>& photos);

// Whether a picture that does not decode fails the test, besides measuring 0 x 0.
enum class Undecodable { kMeasuresNothing, kFails };

// The width and height of the picture at `path`, or 0 x 0 when it does not decode.
std::pair<int, int> SizeOf(const std::string& path,
                           Undecodable undecodable = Undecodable::kMeasuresNothing);

// What a file is, as far as "did a run touch it" goes: its bytes and when it was last written
// (ModifiedNs).
struct FileVersion {
  std::string bytes;
  std::int64_t modifiedNs = 0;
  friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

// A file's version in a test's message: its size and time, not its bytes.
void PrintTo(const FileVersion& version, std::ostream* out);

// Whether a copy snapshot holds our temporary files too (a run that completes leaves none; one
// that was killed may, and the next run sweeps them).
enum class TemporaryFiles { kKept, kLeftOut };

// Every file in the copy folders (medium/ and small/) of `gallery`, by its path relative to the
// gallery ("medium/a.jpg"); a folder that is not there holds none.
std::map<std::string, FileVersion> CopySnapshot(const std::string& gallery,
                                                TemporaryFiles temporaries = TemporaryFiles::kKept);

}  // namespace lumetry::testing
