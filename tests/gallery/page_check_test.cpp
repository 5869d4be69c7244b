// The look over a written page: links and pictures that lead nowhere, pictures without their
// size or alt text, ids used twice; and the Responsive page of a whole run.
#include "gallery/site/page_check.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "base/text.h"
#include "gallery/run/run.h"
#include "support/gallery_files.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

namespace fs = std::filesystem;
using testing::CornerPhoto;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Keeps the problems' order and count, so comparing the result with a case's list also fails on an
// extra, repeated or reordered problem. The path is checked here because the comparison drops it.
std::vector<std::string> Causes(const std::vector<Error>& problems) {
  std::vector<std::string> causes;
  for (const Error& problem : problems) {
    EXPECT_EQ(problem.path, "index.html");
    causes.push_back(problem.cause);
  }
  return causes;
}

// One page and what the check must say of it. `name` becomes part of the test's name, so it must
// be unique and hold only letters, digits or underscores. `causes` stands in the order CheckPage
// reports them; an empty list means the page has no problem.
struct CheckCase {
  const char* name;
  const char* markup;
  std::vector<std::string> causes;
};

// The markup relies on the files NamesEachFault creates, so a new link that should lead somewhere
// needs its file there. Links are decoded before the lookup: `caf%C3%A9%20x.jpg` finds the file
// with an accent and a space, and `js/start.js?load=all#x` finds `js/start.js`.
// `medium/../medium/a.jpg` stays inside the folder and passes, `medium/../..` climbs out, and
// `medium` exists but is a folder. A picture without width and height gets a cause for each, but
// none about a wrong size.
const CheckCase kChecks[] = {
    {"Sound",
     "<a href=\"medium/a.jpg\"><img src=\"small/a.jpg\" width=\"100\" height=\"75\" alt=\"a\"></a>"
     "<a href='medium/caf%C3%A9%20x.jpg'>x</a><script src=\"js/start.js?load=all#x\"></script>",
     {}},
    {"LinksThatAreNotFilesOfTheGallery",
     "<a href=\"https://example.com/\">a</a><a href=\"mailto:me@example.com\">b</a>"
     "<a href=\"#top\">c</a><a href=\"//example.com/x.jpg\">d</a><a href=\"\">e</a>",
     {}},
    {"Missing",
     "<link rel=\"stylesheet\" href=\"css/gone.css\"><A HREF=\"medium/b.jpg\">b</A>",
     {"css/gone.css (href) is not a file in the gallery folder",
      "medium/b.jpg (href) is not a file in the gallery folder"}},
    {"OutOfTheFolder",
     "<a href=\"../secret.jpg\">a</a><a href=\"/etc/passwd\">b</a><a href=\"medium/../..\">c</a>"
     "<a href=\"medium/../medium/a.jpg\">d</a><a href=\"medium\">e</a>",
     {"../secret.jpg (href) leads out of the gallery folder",
      "/etc/passwd (href) leads out of the gallery folder",
      "medium/../.. (href) leads out of the gallery folder",
      "medium (href) is not a file in the gallery folder"}},
    {"PicturesWithoutTheirFacts",
     "<img src=\"small/a.jpg\"><img src='small/a.jpg' width=10 height=\"75\" alt=''>",
     {"the <img> of small/a.jpg has no alt", "the <img> of small/a.jpg has no width",
      "the <img> of small/a.jpg has no height",
      "the <img> of small/a.jpg says 10 x 75, the picture is 100 x 75"}},
    {"IdsUsedTwice",
     "<h1 id=\"top\">a</h1><p id=top>b</p><p id=\"other\">c</p>",
     {"the id \"top\" is used more than once"}},
    {"ScriptsStylesAndCommentsAreNotMarkup",
     "<!-- <a href=\"gone.html\"> --><style>a::after { content: '<img src=x>' }</style>"
     "<SCRIPT>var s = '<a href=\"gone.js\">';</script>",
     {}},
};

class PageCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(PageCheck, NamesEachFault) {
  TempDir dir;
  fs::create_directories(dir / "medium");
  fs::create_directories(dir / "small");
  fs::create_directories(dir / "js");
  // This one must be a real picture of exactly 100 x 75, since the case with `width=10` expects
  // its true size in the message.
  testing::WritePhoto(dir / "small/a.jpg", 100, 75);
  // A single byte is enough here: the cases only link to these files, and a link needs no more
  // than a file that exists.
  WriteFile(dir / "medium/a.jpg", "x");
  WriteFile(dir / "medium/caf\xC3\xA9 x.jpg", "x");
  WriteFile(dir / "js/start.js", "");
  EXPECT_EQ(Causes(CheckPage(dir.path(), GetParam().markup)), GetParam().causes);
}

// Uses the case's name in place of its index, so a failure reads as
// `Pages/PageCheck.NamesEachFault/Missing`.
INSTANTIATE_TEST_SUITE_P(Pages, PageCheck, ::testing::ValuesIn(kChecks),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs the whole gallery over `dir`, which must outlive the reading of the page at the result's
// `pagePath`. Without `addViewer` the page still links to the viewer's files, and its check
// reports them missing.
RunResult RunResponsive(const TempDir& dir, bool addViewer) {
  RunRequest request;
  request.settings = GallerySettings::StartValues();
  request.settings.sourceDirectory = dir.path();
  request.settings.templateName = "Responsive";
  // Takes in every name with a dot, so `notes.txt` is not kept off the page by the filter.
  request.settings.fileFilter = "*.*";
  request.addViewer = addViewer;
  RunObserver quiet;
  return ProcessGallery(request, quiet);
}

// Names that would break out of an attribute, start markup or change what a link means all
// lead to their own copies, and read as themselves in the alt text.
TEST(ResponsivePage, EveryNameLeadsToItsCopiesAndReadsAsItself) {
  TempDir dir;
  // All names share one picture, so the sizes expected at the end hold for each of them.
  const auto photo = CornerPhoto(640, 480);
  std::vector<std::string> names = {" lead.jpg", "a b.jpg",  "c#1.jpg",        "100%.jpg",
                                    "x&y.jpg",   "it's.jpg", "caf\xC3\xA9.jpg"};
#ifndef _WIN32
  // Names Windows takes no file under.
  names.insert(names.end(), {"\"q\".jpg", "<b>.jpg", "?.jpg", "a:b.jpg", "back\\slash.jpg",
                             "trail .jpg", "latin\xE9.jpg"});
#endif
  for (const std::string& name : names) {
    WriteFile(dir / name, std::string(photo.begin(), photo.end()));
  }
  WriteFile(dir / "notes.txt", "not a photo");  // no copies: left out of the page
  // The viewer is added so that its files do not count as problems, leaving only faults in the
  // photos' links and pictures.
  const RunResult result = RunResponsive(dir, true);
  ASSERT_EQ(result.end, RunEnd::kPageWritten);
  // This proves the links: an unescaped `c#1.jpg` would be looked up as `c`, and an unescaped
  // `?.jpg` would lose its name to the query.
  EXPECT_EQ(result.pageProblems.size(), 0u) << result.report;
  const std::string page = ReadFile(result.pagePath);
  EXPECT_EQ(page.find("notes"), std::string::npos);
  // The alt text is the name without its extension, escaped for an attribute: `x&y.jpg` gives
  // `x&amp;y`. Spaces and percent signs stay as they are, unlike in a link.
  std::vector<std::string> alts = {"alt=\"it&#39;s\"", "alt=\"x&amp;y\"", "alt=\"caf\xC3\xA9\"",
                                   "alt=\" lead\"", "alt=\"100%\""};
#ifndef _WIN32
  // The lone byte E9 is not valid UTF-8, so the text shows the replacement character, bytes EF BF
  // BD, while the link must still lead to the file's real name.
  alts.insert(alts.end(),
              {"alt=\"&lt;b&gt;\"", "alt=\"&quot;q&quot;\"", "alt=\"latin\xEF\xBF\xBD\""});
#endif
  for (const std::string& alt : alts) EXPECT_NE(page.find(alt), std::string::npos) << alt;
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  // Every thumbnail states its copy's true size; the page check has looked at each.
  EXPECT_NE(page.find("width=\"100\" height=\"75\""), std::string::npos);
  // The viewer opens the largest copy: twice the medium width, but no larger than the photo.
  EXPECT_NE(page.find("data-pswp-width=\"640\" data-pswp-height=\"480\""), std::string::npos);
}

// Both runs use the same folder, so the second also shows that adding the viewer later clears the
// problems of the first.
TEST(ResponsivePage, WithoutItsViewerTheReportNamesWhatThePageLacks) {
  TempDir dir;
  testing::WritePhoto(dir / "a.jpg", 400, 300);
  RunResult result = RunResponsive(dir, false);
  ASSERT_EQ(result.end, RunEnd::kPageWritten);
  EXPECT_NE(result.report.find(
                "Page check:\r\n"
                "   index.html: css/photoswipe.css (href) is not a file in the gallery folder\r\n"
                "   index.html: js/photoswipe.umd.min.js (src) is not a file in the gallery "
                "folder\r\n"),
            std::string::npos)
      << result.report;
  // The report text above matches only the first two of the four, so the count covers the rest.
  EXPECT_EQ(result.pageProblems.size(), 4u);
  result = RunResponsive(dir, true);
  EXPECT_EQ(result.pageProblems.size(), 0u) << result.report;
  // With nothing to report, the heading is left out too.
  EXPECT_EQ(result.report.find("Page check:"), std::string::npos);
}

TEST(ResponsivePage, SpeaksTheLanguageTheFrontEndGives) {
  TempDir dir;
  testing::WritePhoto(dir / "a.jpg", 400, 300);
  RunRequest request;
  request.settings = GallerySettings::StartValues();
  request.settings.sourceDirectory = dir.path();
  request.settings.templateName = "Responsive";
  // Only the language part reaches the page: `fr_CH.UTF-8` gives `fr`, without region or encoding.
  request.pageLanguage = LanguageOfLocale("fr_CH.UTF-8");
  RunObserver quiet;
  const RunResult result = ProcessGallery(request, quiet);
  EXPECT_NE(ReadFile(result.pagePath).find("<html lang=\"fr\">"), std::string::npos);
}

}  // namespace
}  // namespace lumetry
