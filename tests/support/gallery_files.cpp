/*
 * Puts photos into a test gallery and reads back what a run left there. FillGallery either copies
 * a real photograph or has WritePhoto encode a corner photo. SizeOf then measures one picture,
 * while CopySnapshot records the bytes and write time of each copy, so that snapshots taken before
 * and after a run are equal only when the run left the copies alone.
 */
#include "support/gallery_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "imaging/image.h"
#include "support/corner_photo.h"
#include "support/test_support.h"

namespace lumetry::testing {

namespace fs = std::filesystem;

void WritePhoto(const std::string& path, int width, int height) {
  fs::create_directories(NativePath(path).parent_path());
  const auto bytes = CornerPhoto(width, height);
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

void FillGallery(const std::string& dir, const std::vector<GalleryPhoto>& photos) {
  for (const GalleryPhoto& photo : photos) {
    const std::string path = dir + "/" + photo.name;
    if (photo.photograph.empty()) {
      WritePhoto(path, photo.width, photo.height);
    } else {
      // Unlike WritePhoto, this makes no folder, and copy_file throws when the target already
      // exists: `dir` must be there and the name still free.
      fs::copy_file(NativePath(TestPhoto(photo.photograph)), NativePath(path));
    }
  }
}

std::pair<int, int> SizeOf(const std::string& path, Undecodable undecodable) {
  auto image = imaging::LoadImage(path);
  if (undecodable == Undecodable::kFails) {
    EXPECT_TRUE(image) << path;
  }
  return image ? std::pair{image->width, image->height} : std::pair{0, 0};
}

void PrintTo(const FileVersion& version, std::ostream* out) {
  *out << version.bytes.size() << " bytes written at " << version.modifiedNs << " ns";
}

std::map<std::string, FileVersion> CopySnapshot(const std::string& gallery,
                                                TemporaryFiles temporaries) {
  std::map<std::string, FileVersion> copies;
  for (const std::string folder : {"medium", "small"}) {
    const fs::path top = NativePath(gallery + "/" + folder);
    // With an error code a missing folder yields an end iterator instead of an exception, so the
    // loop simply adds nothing.
    std::error_code absent;
    for (const auto& entry : fs::recursive_directory_iterator(top, absent)) {
      if (!entry.is_regular_file()) continue;
      if (temporaries == TemporaryFiles::kLeftOut &&
          IsTemporaryName(Utf8Path(entry.path().filename()))) {
        continue;
      }
      const std::string path = Utf8Path(entry.path());
      copies[folder + "/" + Utf8Path(fs::relative(entry.path(), top))] = {ReadFile(path),
                                                                          ModifiedNs(path)};
    }
  }
  return copies;
}

}  // namespace lumetry::testing
