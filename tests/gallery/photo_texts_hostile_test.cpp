// A damaged photo that a metadata library would take for a video and loop on, in a gallery whose
// page shows texts: the run names it among the photos with problems and finishes, the others
// keep their captions. A hang is caught by this test's own timeout (tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <string>

#include "gallery/run/run.h"
#include "support/hostile_files.h"
#include "support/tagged_photo.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(PhotoTextsHostile, APhotoThatLooksLikeAVideoIsAProblemNotAHang) {
  TempDir dir;
  const auto hostile = testing::EndlessQuickTime();
  WriteFile(dir / "holiday.jpg", std::string(hostile.begin(), hostile.end()));
  const auto good = testing::TaggedPhoto(testing::CornerPhoto(64, 48),
                                         {{{"Exif.Image.ImageDescription", "On the pier"}}});
  WriteFile(dir / "pier.jpg", std::string(good.begin(), good.end()));
  for (const char* layout : {"LightBox2", "Responsive"}) {
    SCOPED_TRACE(layout);
    RunRequest request;
    request.settings = GallerySettings::StartValues();
    request.settings.sourceDirectory = dir.path();
    request.settings.templateName = layout;
    RunObserver quiet;
    const RunResult result = ProcessGallery(request, quiet);
    ASSERT_TRUE(result.pageWritten()) << result.report;
    const auto problems = result.report.find("Photos with problems:");
    ASSERT_NE(problems, std::string::npos) << result.report;
    EXPECT_NE(result.report.find("holiday.jpg", problems), std::string::npos) << result.report;
    EXPECT_EQ(result.captioned, std::vector<std::string>{"pier.jpg"});
  }
}

}  // namespace
}  // namespace lumetry
