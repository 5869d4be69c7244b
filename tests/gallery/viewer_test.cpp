// The viewer files a run puts beside a LightBox2 page: where each template looks for them, that
// what the page names and what the stylesheet names is there, and that nothing of the user's is
// replaced and nothing is written outside the gallery.
#include "gallery/site/viewer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>

#include "base/files.h"
#include "base/system_calls.h"
#include "gallery/run/run.h"
#include "page/page_writer.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Every local address in `text` that `pattern`'s first group catches, query strings dropped.
std::vector<std::string> Addresses(const std::string& text, const std::regex& pattern) {
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
       it != std::sregex_iterator(); ++it) {
    std::string address = (*it)[1];
    address = address.substr(0, address.find('?'));
    if (address.starts_with("data:") || address.starts_with("medium/") ||
        address.starts_with("small/")) {
      continue;
    }
    found.push_back(address);
  }
  return found;
}

class ViewerLayout : public ::testing::TestWithParam<page::TemplateInfo> {};

// What the page asks for and what the stylesheet asks for is all there, inside the gallery.
TEST_P(ViewerLayout, EverythingThePageAndStylesheetNameIsThere) {
  const page::TemplateInfo& info = GetParam();
  TempDir dir;
  const ViewerOutcome outcome = PlaceViewerFiles(dir.path(), info.name);
  EXPECT_TRUE(outcome.problems.empty());
  if (!info.lightBox2 && !info.responsive) {
    EXPECT_TRUE(outcome.added.empty());
    EXPECT_TRUE(fs::is_empty(dir.path()));
    return;
  }
  EXPECT_EQ(outcome.added.size(), ViewerFilesFor(info.name).size());
  const page::PageText text{"T", "", 3, 100};
  const std::string page = info.responsive
                               ? page::WriteResponsivePage(text, {})
                               : page::WritePage(info.name, text, std::vector<std::string>{});
  // LightBox2: prototype, scriptaculous, lightbox.js and lightbox.css. Responsive: PhotoSwipe's
  // two scripts, the one that starts it, and its stylesheet.
  const auto named = Addresses(page, std::regex(R"((?:src|href)="([^"]+)\")"));
  EXPECT_EQ(named.size(), 4u);
  for (const std::string& address : named) {
    EXPECT_TRUE(fs::is_regular_file(dir / address)) << address;
    if (!address.ends_with(".css")) continue;
    const fs::path stylesheet = fs::path(dir / address);
    const auto pictures = Addresses(ReadFile(stylesheet), std::regex(R"(url\('?([^')]+)'?\))"));
    EXPECT_EQ(pictures.size(), info.responsive ? 0u : 4u);
    for (const std::string& picture : pictures) {
      const fs::path resolved = (stylesheet.parent_path() / picture).lexically_normal();
      EXPECT_TRUE(resolved.generic_string().starts_with(dir.path() + "/"))
          << picture << " leaves the gallery";
      EXPECT_TRUE(fs::is_regular_file(resolved)) << picture;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Templates, ViewerLayout, ::testing::ValuesIn(page::kTemplates),
                         [](const auto& info) { return std::string(info.param.name); });

// The script's name says which text it holds: a gallery made before keeps its script, so a new
// text under the old name would reach no gallery that has one. When this fails, the script has
// changed: give page::kViewerScriptName a new number and this test the new digest.
TEST(Viewer, TheScriptIsRenamedWhenItChanges) {
  const std::vector<ViewerFile> files = ViewerFilesFor("Responsive");
  const auto script = std::find_if(files.begin(), files.end(), [](const ViewerFile& file) {
    return file.path == "js/" + std::string(page::kViewerScriptName);
  });
  ASSERT_NE(script, files.end());
  std::uint64_t digest = 0xcbf29ce484222325;  // FNV-1a
  for (const std::uint8_t byte : script->bytes) digest = (digest ^ byte) * 0x100000001b3;
  EXPECT_EQ(page::kViewerScriptName, "lumetry-gallery-2.js");
  EXPECT_EQ(digest, 0x8ed536221df713daULL) << std::hex << digest;
}

TEST(Viewer, TheUsersOwnFilesStayAsTheyAre) {
  TempDir dir;
  fs::create_directory(dir / "js");
  WriteFile(dir / "js/lightbox.js", "// my own viewer\n");
  const ViewerOutcome outcome = PlaceViewerFiles(dir.path(), "LightBox2");
  EXPECT_EQ(ReadFile(dir / "js/lightbox.js"), "// my own viewer\n");
  EXPECT_EQ(std::find(outcome.added.begin(), outcome.added.end(), "js/lightbox.js"),
            outcome.added.end());
  EXPECT_EQ(outcome.added.size(), ViewerFilesFor("LightBox2").size() - 1);
  // A second run finds everything in place and adds nothing.
  EXPECT_TRUE(PlaceViewerFiles(dir.path(), "LightBox2").added.empty());
}

// Wine, which runs the Windows tests, makes no symbolic link that Windows programs see as one.
#ifndef _WIN32
TEST(Viewer, NothingIsWrittenThroughALinkOrIntoAFile) {
  TempDir dir, elsewhere;
  fs::create_directory_symlink(elsewhere.path(), dir / "js");
  WriteFile(dir / "css", "a file where the folder would be");
  const ViewerOutcome outcome = PlaceViewerFiles(dir.path(), "LightBox2");
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  EXPECT_EQ(ReadFile(dir / "css"), "a file where the folder would be");
  ASSERT_EQ(outcome.problems.size(), 4u);  // three scripts and the stylesheet
  EXPECT_EQ(outcome.problems[0].Message(),
            "js/prototype.js: not used: it is a link, and viewer files stay inside the gallery");
  EXPECT_EQ(outcome.problems[3].Message(), "css/lightbox.css: not used: it is not a folder");
  EXPECT_TRUE(fs::is_regular_file(dir / "images/close.png"));
}
#endif

// A folder the run may not write into (as js/ is when it is read-only) costs the files meant for
// it, with a reason in the report, and the page is still written.
TEST(Viewer, AFolderThatRefusesWritesIsAProblemLineAndThePageIsStillWritten) {
  TempDir dir;
  fs::copy_file(testing::TestPhoto("testorig.jpg"), dir / "a.jpg");
  fs::create_directory(dir / "js");
  FileSystemCalls calls = RealSystemCalls();
  // Read-only for everyone but root, which the tests may run as: refuse the way the system would.
  calls.mkostemp = [](char* pathTemplate, int flags) {
    if (std::strstr(pathTemplate, "/js/")) {
      errno = EACCES;
      return -1;
    }
    return RealSystemCalls().mkostemp(pathTemplate, flags);
  };
  const ScopedSystemCalls scoped(calls);
  RunRequest request;
  request.settings = GallerySettings::StartValues();
  request.settings.sourceDirectory = dir.path();
  RunObserver quiet;
  const RunResult result = ProcessGallery(request, quiet);
  EXPECT_EQ(result.end, RunEnd::kPageWritten);
  EXPECT_TRUE(fs::exists(dir / "index.html"));
  EXPECT_NE(result.report.find("Viewer files added: css/lightbox.css, images/close.png, "
                               "images/loading.gif, images/next.png, images/prev.png\r\n"
                               "Viewer files not added:\r\n"
                               "   js/prototype.js: cannot write: Permission denied\r\n"),
            std::string::npos)
      << result.report;
  EXPECT_EQ(result.viewerProblems.size(), 3u);
}

}  // namespace
}  // namespace lumetry
