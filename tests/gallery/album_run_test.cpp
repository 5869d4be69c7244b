// A run over a folder tree: every folder with photos, at any depth, is an album with a page of
// its own, linked from the page of the folder it is in.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

#include "base/system_calls.h"
#include "gallery/run/run.h"
#include "imaging/image.h"
#include "page/page_writer.h"
#include "support/gallery_files.h"
#include "support/test_support.h"

namespace lumetry {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::SameBytes;
using testing::TempDir;
using testing::WriteFile;
using testing::WritePhoto;

// Every file under `top`, relative to it, with its bytes.
std::map<std::string, std::string> Files(const std::string& top) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), top).string()] = ReadFile(entry.path());
    }
  }
  return files;
}

std::vector<std::string> Pages(const std::string& top) {
  std::vector<std::string> pages;
  for (const auto& [path, bytes] : Files(top)) {
    if (fs::path(path).filename() == "index.html") pages.push_back(path);
  }
  return pages;
}

// A tree with photos at every level, a folder with albums only, an empty folder, a hidden one
// and an album whose name is markup.
class AlbumTree : public ::testing::Test {
 protected:
  AlbumTree() {
    WritePhoto(top / "a.jpg", 640, 480);
    WritePhoto(top / "2024/Lake weekend/l1.jpg", 480, 640);
    WritePhoto(top / "2024/Lake weekend/l2.jpg", 640, 480);
    WritePhoto(top / "2024/Paris/p1.jpg", 800, 600);
    WritePhoto(top / "2024/Paris/Louvre/v1.jpg", 600, 600);
    WritePhoto(top / "<b>&amp; #5%/x.jpg", 640, 480);
    WritePhoto(top / ".hidden/h.jpg", 640, 480);
    fs::create_directories(top / "empty/deeper");
    request.settings = GallerySettings::StartValues();
    request.settings.sourceDirectory = top.path();
    request.settings.recursive = true;
    request.settings.templateName = "Responsive";
    request.settings.title = "Family";
    request.jobs = 2;
  }

  RunResult Run(UpdateOptions update = {}) {
    request.update = update;
    RunObserver quiet;
    return ProcessGallery(request, quiet);
  }

  TempDir top;
  RunRequest request;
};

TEST_F(AlbumTree, EveryAlbumGetsAPageWhoseLinksAllResolve) {
  const RunResult result = Run();
  ASSERT_TRUE(result.pageWritten()) << result.report;
  EXPECT_EQ(result.available, 6);
  EXPECT_EQ(result.processed, 6);
  EXPECT_TRUE(result.failures.empty());
  EXPECT_TRUE(result.pageProblems.empty()) << result.report;
  EXPECT_EQ(Pages(top.path()), (std::vector<std::string>{
                                   "2024/Lake weekend/index.html",
                                   "2024/Paris/Louvre/index.html",
                                   "2024/Paris/index.html",
                                   "2024/index.html",
                                   "<b>&amp; #5%/index.html",
                                   "index.html",
                               }));
  EXPECT_FALSE(fs::exists(top / "empty/medium"));
  EXPECT_FALSE(fs::exists(top / "2024/medium"));  // a folder of albums only makes no copies
  EXPECT_FALSE(fs::exists(top / ".hidden/medium"));

  const std::string report = result.report;
  // The viewer's files are counted on each album's line, not listed one by one. The albums'
  // pages share those at the top.
  EXPECT_NE(report.find("Albums: 6\r\n"
                        "   ./: 1 photo, 1 processed, 4 viewer files added\r\n"
                        "   2024/: 0 photos\r\n"
                        "   2024/Lake weekend/: 2 photos, 2 processed\r\n"
                        "   2024/Paris/: 1 photo, 1 processed\r\n"
                        "   2024/Paris/Louvre/: 1 photo, 1 processed\r\n"
                        "   <b>&amp; #5%/: 1 photo, 1 processed\r\n"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("Viewer files added:"), std::string::npos) << report;
  for (const std::string& page : Pages(top.path())) {
    const fs::path album = fs::path(page).parent_path();
    EXPECT_EQ(fs::exists(fs::path(top.path()) / album / "js"), album.empty()) << album;
  }
  EXPECT_NE(ReadFile(top / "2024/Paris/Louvre/index.html")
                .find("<script src=\"../../../js/lumetry-gallery-2.js\"></script>"),
            std::string::npos);

  // The top's tiles, covers from below, counts of everything inside; the name shown as text.
  const std::string page = ReadFile(top / "index.html");
  EXPECT_NE(
      page.find("<li><a href=\"2024/index.html\"><img class=\"cover\" src=\"2024/Lake "
                "weekend/small/l1.jpg\" width=\"75\" height=\"100\" alt=\"\"><span "
                "class=\"name\">2024</span><span class=\"about\">4 photos</span></a></li>\r\n"),
      std::string::npos)
      << page;
  EXPECT_NE(page.find("<a href=\"%3Cb%3E%26amp; %235%25/index.html\"><img class=\"cover\" "
                      "src=\"%3Cb%3E%26amp; %235%25/small/x.jpg\""),
            std::string::npos);
  EXPECT_NE(page.find("<span class=\"name\">&lt;b&gt;&amp;amp; #5%</span>"), std::string::npos);
  // The trail of an album two levels down.
  EXPECT_NE(ReadFile(top / "2024/Paris/Louvre/index.html")
                .find("<nav class=\"trail\" aria-label=\"Albums\"><a href=\"../../../index.html\">"
                      "Family</a> / <a href=\"../../index.html\">2024</a> / <a "
                      "href=\"../index.html\">Paris</a> / <span aria-current=\"page\">Louvre</span>"
                      "</nav>\r\n"),
            std::string::npos);
}

// Without albums below it, a folder's page is the page a run of that folder alone writes.
TEST(AlbumRun, AFolderWithoutAlbumsKeepsItsBytes) {
  for (const char* templateName : {"LightBox2", "Simple", "Responsive"}) {
    TempDir flat, tree;
    for (const TempDir* dir : {&flat, &tree}) {
      WritePhoto(*dir / "a.jpg", 640, 480);
      WritePhoto(*dir / "b.jpg", 480, 640);
    }
    RunRequest request;
    request.settings = GallerySettings::StartValues();
    request.settings.templateName = templateName;
    request.settings.title = "Trip";  // a Responsive page without one is named by its folder
    RunObserver quiet;
    request.settings.sourceDirectory = flat.path();
    ASSERT_TRUE(ProcessGallery(request, quiet).pageWritten());
    request.settings.sourceDirectory = tree.path();
    request.settings.recursive = true;
    ASSERT_TRUE(ProcessGallery(request, quiet).pageWritten());
    EXPECT_EQ(ReadFile(tree / "index.html"), ReadFile(flat / "index.html")) << templateName;
  }
}

// The older pages list the albums above the photos, in their own style, in plain ASCII.
TEST_F(AlbumTree, OlderPagesListTheAlbumsAboveThePhotos) {
  request.settings.templateName = "LightBox2";
  ASSERT_TRUE(Run().pageWritten());
  const std::string page = ReadFile(top / "2024/index.html");
  EXPECT_NE(page.find("</style>\r\n\r\n"
                      "<div class=\"ZELKO_GALLERY_ALBUMS\">\r\n"
                      "<a href=\"../index.html\">Family</a> &gt; 2024<br>\r\n"
                      "<a href=\"Lake weekend/index.html\">Lake weekend</a> (2)<br>\r\n"
                      "<a href=\"Paris/index.html\">Paris</a> (2)<br>\r\n"
                      "</div>\r\n\r\n<center>\r\n"),
            std::string::npos)
      << page;
}

// A tree published at a known address gives each page its link preview and lists every page in
// its site map; without the address there are none, and a site map that is not ours stays.
TEST_F(AlbumTree, APublishedTreeHasPreviewsAndASiteMap) {
  request.settings.baseUrl = "https://example.org/family";
  RunResult result = Run();
  ASSERT_TRUE(result.pageWritten()) << result.report;
  EXPECT_TRUE(result.pageProblems.empty()) << result.report;
  EXPECT_TRUE(
      SameBytes("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<!-- Site map produced with Lumetry -->\n"
                "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n"
                "<url><loc>https://example.org/family/</loc></url>\n"
                "<url><loc>https://example.org/family/2024/</loc></url>\n"
                "<url><loc>https://example.org/family/2024/Lake%20weekend/</loc></url>\n"
                "<url><loc>https://example.org/family/2024/Paris/</loc></url>\n"
                "<url><loc>https://example.org/family/2024/Paris/Louvre/</loc></url>\n"
                "<url><loc>https://example.org/family/%3Cb%3E%26amp;%20%235%25/</loc></url>\n"
                "</urlset>\n",
                ReadFile(top / "sitemap.xml")));
  const std::string louvre = ReadFile(top / "2024/Paris/Louvre/index.html");
  EXPECT_NE(louvre.find("<link rel=\"canonical\" href=\"https://example.org/family/2024/Paris/"
                        "Louvre/\">\r\n"),
            std::string::npos);
  EXPECT_NE(louvre.find("<meta property=\"og:image\" content=\"https://example.org/family/2024/"
                        "Paris/Louvre/medium/v1.jpg\">\r\n"),
            std::string::npos);
  // A folder of albums only shows its first album's cover.
  EXPECT_NE(ReadFile(top / "2024/index.html")
                .find("<meta property=\"og:image\" content=\"https://example.org/family/2024/"
                      "Lake%20weekend/small/l1.jpg\">"),
            std::string::npos);

  request.settings.baseUrl.clear();
  ASSERT_TRUE(Run().pageWritten());
  EXPECT_FALSE(fs::exists(top / "sitemap.xml"));
  EXPECT_EQ(ReadFile(top / "2024/Paris/Louvre/index.html").find("og:"), std::string::npos);

  WriteFile(top / "sitemap.xml", "mine");
  request.settings.baseUrl = "https://example.org/family/";
  result = Run();
  ASSERT_TRUE(result.pageWritten()) << result.report;
  EXPECT_EQ(ReadFile(top / "sitemap.xml"), "mine");
  EXPECT_NE(result.report.find("sitemap.xml: not written: a file of that name is there and is not "
                               "ours; it is left as it is"),
            std::string::npos)
      << result.report;
}

// A second run of a tree names the albums' own copy folders and --update, never folders of the
// top that a tree does not have; a viewer file that cannot be written is named with its album
// (LightBox2's, which each album keeps beside its page).
TEST_F(AlbumTree, ASecondRunAdvisesAboutTheAlbumsOwnFolders) {
  request.settings.templateName = "LightBox2";
  ASSERT_TRUE(Run().pageWritten());
  fs::remove_all(top / "2024/Paris/js");
  WriteFile(top / "2024/Paris/js", "not a folder");
  const RunResult again = Run();
  ASSERT_TRUE(again.pageWritten()) << again.report;
  EXPECT_NE(again.report.find(
                "If you changed photo parameters (size, quality or rotation) and want to "
                "reprocess...\r\n"
                "   Run again with --update: it remakes the copies made with other settings and\r\n"
                "   keeps the rest. Each album keeps its copies in folders of its own:\r\n"
                "     ./medium/  ./small/\r\n"
                "     2024/Lake weekend/medium/  2024/Lake weekend/small/\r\n"
                "     2024/Paris/medium/  2024/Paris/small/\r\n"
                "     2024/Paris/Louvre/medium/  2024/Paris/Louvre/small/\r\n"
                "     <b>&amp; #5%/medium/  <b>&amp; #5%/small/\r\n\r\n\r\n"),
            std::string::npos)
      << again.report;
  EXPECT_EQ(again.report.find("./medium/\r\n"), std::string::npos);
  ASSERT_EQ(again.viewerProblems.size(), 3u) << again.report;
  EXPECT_EQ(again.viewerProblems[0].path, "2024/Paris/js/prototype.js");
}

TEST_F(AlbumTree, UpdateFollowsPhotosAndAlbumsThatMove) {
  ASSERT_TRUE(Run().pageWritten());
  const auto before = Files(top.path());

  // Nothing changed: nothing is made again, and a dry run writes nothing.
  RunResult again = Run({.remakeChanged = true});
  ASSERT_TRUE(again.pageWritten());
  EXPECT_EQ(again.processed, 0);
  fs::rename(top / "2024/Paris/p1.jpg", top / "2024/Lake weekend/p1.jpg");
  fs::remove_all(top / "<b>&amp; #5%");
  const auto moved = Files(top.path());
  const RunResult planned = Run({.remakeChanged = true, .prune = true, .dryRun = true});
  EXPECT_EQ(planned.end, RunEnd::kPlanned);
  EXPECT_EQ(Files(top.path()), moved);
  EXPECT_NE(planned.report.find("Plan: 1 new"), std::string::npos) << planned.report;

  const RunResult updated = Run({.remakeChanged = true, .prune = true});
  ASSERT_TRUE(updated.pageWritten()) << updated.report;
  EXPECT_EQ(updated.processed, 1);
  const auto after = Files(top.path());
  EXPECT_TRUE(after.contains("2024/Lake weekend/medium/p1.jpg"));
  EXPECT_FALSE(after.contains("2024/Paris/medium/p1.jpg"));  // pruned: its photo is gone
  EXPECT_EQ(after.at("2024/Lake weekend/medium/l1.jpg"),
            before.at("2024/Lake weekend/medium/l1.jpg"));
  // The album that is gone is gone from the top's page.
  EXPECT_EQ(ReadFile(top / "index.html").find("%3Cb%3E"), std::string::npos);
}

// An album's own settings file gives its title and cover; the rest, a width it names too, is the
// tree's. A damaged one is named, and the album goes on without.
TEST_F(AlbumTree, AnAlbumsOwnSettingsChangeWhatTheyName) {
  WritePhoto(top / "2024/Paris/p2.jpg", 600, 800);
  WriteFile(top / "2024/Paris/lumetry.toml",
            "title = 'Paris in spring'\nmedium-width = 300\ncover = 'p2.jpg'\n");
  WriteFile(top / "2024/Lake weekend/lumetry.toml", "columns = 'many'\n");
  const RunResult result = Run();
  ASSERT_TRUE(result.pageWritten()) << result.report;
  ASSERT_EQ(result.folderProblems.size(), 1u);
  EXPECT_NE(result.folderProblems[0].Message().find(
                "Lake weekend/lumetry.toml: cannot be read: line 1: columns"),
            std::string::npos)
      << result.folderProblems[0].Message();
  EXPECT_NE(ReadFile(top / "2024/Paris/index.html").find("<h1>\r\nParis in spring\r\n</h1>"),
            std::string::npos);
  EXPECT_NE(ReadFile(top / "2024/index.html")
                .find("<a href=\"Paris/index.html\"><img class=\"cover\" "
                      "src=\"Paris/small/p2.jpg\" width=\"75\" height=\"100\" alt=\"\"><span "
                      "class=\"name\">Paris in spring</span>"),
            std::string::npos);
  // The width is the tree's; the title stays the album's own.
  for (const char* copy : {"2024/Paris/medium/p1.jpg", "2024/Paris/Louvre/medium/v1.jpg"}) {
    const auto size = imaging::ReadJpegSize(top / copy);
    ASSERT_TRUE(size) << copy;
    EXPECT_EQ(std::max(size->first, size->second), 500) << copy;
  }
  const std::string louvre = ReadFile(top / "2024/Paris/Louvre/index.html");
  EXPECT_NE(louvre.find("<title>Louvre</title>"), std::string::npos);
  EXPECT_NE(louvre.find("<a href=\"../index.html\">Paris in spring</a>"), std::string::npos);
  EXPECT_EQ(std::max(imaging::ReadJpegSize(top / "2024/Lake weekend/medium/l1.jpg")->first,
                     imaging::ReadJpegSize(top / "2024/Lake weekend/medium/l1.jpg")->second),
            500);
}

// An album's title is markup wherever it names the album, as the gallery's title always was:
// in its page's heading, on its tile in the page above and in the trails of the pages below.
TEST_F(AlbumTree, AnAlbumsTitleIsMarkupOnItsTileAndInTrailsAsInItsHeading) {
  WriteFile(top / "2024/Paris/lumetry.toml", "title = '<i>Paris</i> & more'\n");
  struct Case {
    const char* templateName;
    std::string heading;  // on the album's own page
    std::string here;     // the end of its own trail
    std::string tile;     // on the page of 2024
    std::string trail;    // on the page of the album inside it
  };
  const Case cases[] = {
      {"Responsive", "<h1>\r\n<i>Paris</i> & more\r\n</h1>\r\n",
       "<a href=\"../index.html\">2024</a> / <span aria-current=\"page\"><i>Paris</i> & more</span>"
       "</nav>\r\n",
       "<a href=\"Paris/index.html\"><img class=\"cover\" src=\"Paris/small/p1.jpg\" width=\"100\" "
       "height=\"75\" alt=\"\"><span class=\"name\"><i>Paris</i> & more</span><span "
       "class=\"about\">2 photos</span></a></li>\r\n",
       "<a href=\"../index.html\"><i>Paris</i> & more</a> / <span aria-current=\"page\">Louvre"
       "</span></nav>\r\n"},
      {"LightBox2", "       <DIV class=\"ZELKO_GALLERY_TITLE\">\r\n        <i>Paris</i> & more\r\n",
       "<a href=\"../index.html\">2024</a> &gt; <i>Paris</i> & more<br>\r\n",
       "<a href=\"Paris/index.html\"><i>Paris</i> & more</a> (2)<br>\r\n",
       "<a href=\"../index.html\"><i>Paris</i> & more</a> &gt; Louvre<br>\r\n"},
  };
  for (const Case& c : cases) {
    request.settings.templateName = c.templateName;
    ASSERT_TRUE(Run().pageWritten()) << c.templateName;
    const std::string paris = ReadFile(top / "2024/Paris/index.html");
    EXPECT_NE(paris.find(c.heading), std::string::npos) << c.templateName << "\n" << paris;
    EXPECT_NE(paris.find(c.here), std::string::npos) << c.templateName << "\n" << paris;
    const std::string year = ReadFile(top / "2024/index.html");
    EXPECT_NE(year.find(c.tile), std::string::npos) << c.templateName << "\n" << year;
    const std::string louvre = ReadFile(top / "2024/Paris/Louvre/index.html");
    EXPECT_NE(louvre.find(c.trail), std::string::npos) << c.templateName << "\n" << louvre;
  }
}

// A trail longer than kTrailLinks keeps the top and the albums nearest the page, with "…" for
// those between, so that a page stays small however deep its album is.
TEST(AlbumRun, ALongTrailKeepsTheTopAndTheNearestAlbums) {
  TempDir top;
  std::string path;
  for (int level = 1; level <= 12; ++level) path += std::to_string(level) + "/";
  WritePhoto(top / path + "p.jpg", 64, 48);
  RunRequest request;
  request.settings = GallerySettings::StartValues();
  request.settings.sourceDirectory = top.path();
  request.settings.recursive = true;
  request.settings.title = "Family";
  RunObserver quiet;
  for (const char* templateName : {"Responsive", "Simple"}) {
    request.settings.templateName = templateName;
    const RunResult result = ProcessGallery(request, quiet);
    ASSERT_TRUE(result.pageWritten()) << result.report;
    EXPECT_TRUE(result.pageProblems.empty()) << result.report;
  }
  // Simple was the last: the older pages' trail.
  EXPECT_NE(ReadFile(top / path + "index.html")
                .find("<a href=\"../../../../../../../../../../../../index.html\">Family</a> &gt; "
                      "&#8230; &gt; "
                      "<a href=\"../../../../../../../../../index.html\">3</a> &gt; "
                      "<a href=\"../../../../../../../../index.html\">4</a> &gt; "
                      "<a href=\"../../../../../../../index.html\">5</a> &gt; "
                      "<a href=\"../../../../../../index.html\">6</a> &gt; "
                      "<a href=\"../../../../../index.html\">7</a> &gt; "
                      "<a href=\"../../../../index.html\">8</a> &gt; "
                      "<a href=\"../../../index.html\">9</a> &gt; "
                      "<a href=\"../../index.html\">10</a> &gt; "
                      "<a href=\"../index.html\">11</a> &gt; 12<br>\r\n"),
            std::string::npos)
      << ReadFile(top / path + "index.html");
  request.settings.templateName = "Responsive";
  ASSERT_TRUE(ProcessGallery(request, quiet).pageWritten());
  EXPECT_NE(ReadFile(top / path + "index.html")
                .find("<nav class=\"trail\" aria-label=\"Albums\">"
                      "<a href=\"../../../../../../../../../../../../index.html\">Family</a> / "
                      "\u2026 / "
                      "<a href=\"../../../../../../../../../index.html\">3</a> / "
                      "<a href=\"../../../../../../../../index.html\">4</a> / "
                      "<a href=\"../../../../../../../index.html\">5</a> / "
                      "<a href=\"../../../../../../index.html\">6</a> / "
                      "<a href=\"../../../../../index.html\">7</a> / "
                      "<a href=\"../../../../index.html\">8</a> / "
                      "<a href=\"../../../index.html\">9</a> / "
                      "<a href=\"../../index.html\">10</a> / "
                      "<a href=\"../index.html\">11</a> / "
                      "<span aria-current=\"page\">12</span></nav>\r\n"),
            std::string::npos)
      << ReadFile(top / path + "index.html");
  // Ten albums above are shown whole.
  const std::string tenth = ReadFile(top / "1/2/3/4/5/6/7/8/9/10/index.html");
  EXPECT_EQ(tenth.find("\u2026"), std::string::npos);
  EXPECT_NE(tenth.find("<nav class=\"trail\" aria-label=\"Albums\">"
                       "<a href=\"../../../../../../../../../../index.html\">Family</a> / "
                       "<a href=\"../../../../../../../../../index.html\">1</a> / "),
            std::string::npos);
}

// Every file of `top` with its bytes and its time: what "untouched" means.
std::map<std::string, std::string> Stamped(const std::string& top) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    const std::string path = testing::Utf8Path(entry.path());
    files[testing::Utf8Path(fs::relative(entry.path(), top))] =
        (entry.is_regular_file() ? ReadFile(path) : std::string()) + "@" +
        std::to_string(testing::ModifiedNs(path));
  }
  return files;
}

// A site built apart from the photos, even inside their tree, writes nothing into their folders,
// and its pages link only to files inside the site; the LightBox2 "print" link finds its photo.
TEST_F(AlbumTree, ASiteBuiltApartLeavesThePhotosUntouched) {
  const TempDir elsewhere;  // a site outside the tree, of this test's own
  for (const char* templateName : {"Responsive", "LightBox2"}) {
    for (const std::string& site : {elsewhere / "site", top / "web"}) {
      SCOPED_TRACE(std::string(templateName) + " into " + site);
      fs::remove_all(site);
      const auto before = Stamped(top.path());
      request.settings.templateName = templateName;
      request.site = site;
      RunResult result = Run();
      ASSERT_TRUE(result.pageWritten()) << result.report;
      EXPECT_TRUE(result.pageProblems.empty()) << result.report;
      EXPECT_EQ(result.processed, 6);
      auto after = Stamped(top.path());
      if (site == top / "web")
        std::erase_if(after, [](auto& f) { return f.first.starts_with("web"); });
      EXPECT_EQ(after, before);
      EXPECT_EQ(Pages(site).size(), 6u);
      EXPECT_TRUE(fs::exists(fs::path(site) / "2024/Paris/Louvre/medium/v1.jpg"));
      EXPECT_EQ(fs::exists(fs::path(site) / "2024/Paris/p1.jpg"),
                std::string(templateName) == "LightBox2");
      // Again: nothing to make, nothing touched.
      result = Run({.remakeChanged = true});
      EXPECT_EQ(result.processed, 0);
      fs::remove_all(site);
    }
  }
}

// The folders under `top` that hold nothing, relative to it.
std::set<std::string> EmptyFolders(const std::string& top) {
  std::set<std::string> empty;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    if (entry.is_directory() && fs::is_empty(entry.path())) {
      empty.insert(fs::relative(entry.path(), top).string());
    }
  }
  return empty;
}

// A run that can make no file, as when no file can be opened, fails every photo and writes no
// page; the folders it made for copies, the viewer and a site's albums go again.
TEST_F(AlbumTree, ARunThatCanMakeNoFileLeavesNoFolderItMade) {
  FileSystemCalls calls = RealSystemCalls();
  calls.mkostemp = [](char*, int) {
    errno = EMFILE;
    return -1;
  };
  calls.open = [](const char* path, int flags, mode_t mode) {
    if ((flags & O_CREAT) != 0) {
      errno = EMFILE;
      return -1;
    }
    return RealSystemCalls().open(path, flags, mode);
  };
  const std::set<std::string> before = EmptyFolders(top.path());  // empty/deeper, the user's
  const TempDir elsewhere;
  for (const char* templateName : {"Responsive", "LightBox2"}) {
    for (const std::string& site : {std::string(), elsewhere / "site"}) {
      SCOPED_TRACE(std::string(templateName) + " into " + (site.empty() ? "the tree" : site));
      request.settings.templateName = templateName;
      request.site = site;
      RunResult result;
      {
        const ScopedSystemCalls scoped(calls);
        result = Run();
      }
      EXPECT_EQ(result.end, RunEnd::kPageFailed) << result.report;
      EXPECT_FALSE(result.failures.empty()) << result.report;
      EXPECT_EQ(EmptyFolders(top.path()), before);
      EXPECT_EQ(fs::exists(site), false);
      EXPECT_TRUE(Pages(top.path()).empty());
    }
  }
}

// The photos a LightBox2 site built apart holds beside its pages follow the tree: a photo an
// editor saved anew is placed again, one taken out of the tree goes with --prune, and so do
// those of an album whose folder is gone; a file of that name that is somebody else's stays.
TEST_F(AlbumTree, PhotosBesideTheSitesPagesFollowTheTree) {
  TempDir site;
  request.site = site.path();
  request.settings.templateName = "LightBox2";
  ASSERT_TRUE(Run().pageWritten());
  const fs::path paris = site / "2024/Paris";
  const fs::path lake = site / "2024/Lake weekend";
  ASSERT_EQ(ReadFile(paris / "p1.jpg"), ReadFile(top / "2024/Paris/p1.jpg"));

  // Saved anew (a new file under the old name), one taken out, one beside a file of ours.
  WritePhoto(top / "2024/Paris/saved.jpg", 320, 240);
  fs::rename(top / "2024/Paris/saved.jpg", top / "2024/Paris/p1.jpg");
  fs::remove(top / "2024/Lake weekend/l2.jpg");
  fs::remove(lake / "l1.jpg");
  WriteFile(lake / "l1.jpg", "mine");
  fs::remove_all(top / "2024/Paris/Louvre");
  const RunResult result = Run({.remakeChanged = true, .prune = true});
  ASSERT_TRUE(result.pageWritten()) << result.report;
  EXPECT_EQ(ReadFile(paris / "p1.jpg"), ReadFile(top / "2024/Paris/p1.jpg"));
  EXPECT_FALSE(fs::exists(lake / "l2.jpg"));
  EXPECT_FALSE(fs::exists(paris / "Louvre/v1.jpg"));
  EXPECT_EQ(ReadFile(lake / "l1.jpg"), "mine");
  EXPECT_NE(result.report.find("a file of that name is there and is not ours"), std::string::npos)
      << result.report;
}

// A page without a title is named after the photos' folder, also when that folder is given as
// "." from inside it, and when the site is built elsewhere.
TEST(AlbumPagesRun, AnUntitledPageIsNamedAfterThePhotosFolder) {
  TempDir dir;
  const std::string photos = dir / "Holiday";
  fs::create_directories(photos);
  WritePhoto(photos + "/a.jpg", 8, 8);
  const fs::path before = fs::current_path();
  fs::current_path(photos);
  RunObserver quiet;
  for (const std::string& site : std::vector<std::string>{"", dir / "site"}) {
    SCOPED_TRACE(site);
    RunRequest request;
    request.settings = GallerySettings::StartValues();
    request.settings.templateName = "Responsive";
    request.settings.sourceDirectory = ".";
    request.site = site;
    const bool written = ProcessGallery(request, quiet).pageWritten();
    EXPECT_TRUE(written);
    if (written) {
      const std::string page = ReadFile((site.empty() ? photos : site) + "/index.html");
      EXPECT_NE(page.find("<title>Holiday</title>"), std::string::npos);
    }
  }
  fs::current_path(before);
}

// Without rows per page, the Responsive page splits itself past 500 photos, in whole rows, so
// that a phone keeps up; the older pages keep every photo on one.
TEST(AlbumPagesRun, ResponsiveSplitsItselfPastWhatAPhoneHolds) {
  TempDir dir;
  for (int i = 0; i < 501; ++i) WritePhoto(dir / ("p" + std::to_string(1000 + i) + ".jpg"), 8, 8);
  RunObserver quiet;
  const std::vector<std::tuple<const char*, int, std::vector<int>>> cases = {
      {"Responsive", 1, {500, 1}},
      {"Responsive", 3, {498, 3}},
      {"LightBox2", 1, {501}},
  };
  for (const auto& [templateName, columns, photosPerPage] : cases) {
    SCOPED_TRACE(std::string(templateName) + " " + std::to_string(columns));
    RunRequest request;
    request.settings = GallerySettings::StartValues();
    request.settings.templateName = templateName;
    request.settings.columns = columns;
    request.settings.sourceDirectory = dir.path();
    ASSERT_TRUE(ProcessGallery(request, quiet).pageWritten());
    std::vector<int> shown;
    for (int page = 1; fs::exists(dir / page::PageFileName(page)); ++page) {
      const std::string text = ReadFile(dir / page::PageFileName(page));
      int count = 0;
      for (const char* thumbnail : {"src=\"small/p", "SRC=\"small/p"}) {
        for (auto at = text.find(thumbnail); at != std::string::npos;
             at = text.find(thumbnail, at + 1)) {
          ++count;
        }
      }
      shown.push_back(count);
    }
    EXPECT_EQ(shown, photosPerPage);
  }
}

// Rows per page: 1 row of 2 photos. Up to a full page, the page is the one a gallery without
// pages has; past it, index-2.html and on, and a later run with fewer photos removes the pages
// it no longer needs, and only ours.
TEST(AlbumPagesRun, SplitsAnAlbumOverPagesOfTheRowsAsked) {
  for (const char* templateName : {"LightBox2", "Responsive"}) {
    SCOPED_TRACE(templateName);
    TempDir dir, flat;
    RunRequest request;
    request.settings = GallerySettings::StartValues();
    request.settings.templateName = templateName;
    request.settings.title = "Trip";
    request.settings.columns = 2;
    request.settings.rowsPerPage = 1;
    request.settings.rowsPerPageEnabled = true;
    RunObserver quiet;
    auto pagesOf = [&] {
      std::vector<std::string> pages;
      for (const auto& [path, bytes] : Files(dir.path())) {
        if (path.starts_with("index")) pages.push_back(path);
      }
      return pages;
    };
    const std::vector<std::pair<int, std::vector<std::string>>> cases = {
        {1, {"index.html"}},
        {2, {"index.html"}},
        {3, {"index-2.html", "index.html"}},
        {5, {"index-2.html", "index-3.html", "index.html"}},
        {2, {"index.html"}},
    };
    for (const auto& [photos, pages] : cases) {
      for (const auto& entry : fs::directory_iterator(dir.path())) {
        if (entry.path().extension() == ".jpg") fs::remove(entry.path());
      }
      for (int i = 0; i < photos; ++i) WritePhoto(dir / ("p" + std::to_string(i) + ".jpg"), 64, 48);
      request.settings.sourceDirectory = dir.path();
      ASSERT_TRUE(ProcessGallery(request, quiet).pageWritten());
      EXPECT_EQ(pagesOf(), pages) << photos << " photos";
    }
    // A page of that name that is not ours stays.
    WriteFile(dir / "index-2.html", "mine");
    ASSERT_TRUE(ProcessGallery(request, quiet).pageWritten());
    EXPECT_EQ(ReadFile(dir / "index-2.html"), "mine");
    // One of ours goes, however large it grew.
    WriteFile(dir / "index-2.html",
              "<!-- Photo gallery produced with Lumetry -->\r\n" + std::string(3 << 20, 'x'));
    ASSERT_TRUE(ProcessGallery(request, quiet).pageWritten());
    EXPECT_FALSE(fs::exists(dir / "index-2.html"));

    // Two photos fill one page: the bytes of a gallery without pages.
    for (int i = 0; i < 2; ++i) WritePhoto(flat / ("p" + std::to_string(i) + ".jpg"), 64, 48);
    request.settings.sourceDirectory = flat.path();
    ASSERT_TRUE(ProcessGallery(request, quiet).pageWritten());
    EXPECT_EQ(ReadFile(flat / "index.html"), ReadFile(dir / "index.html"));
  }
}

// In a site built apart, --prune removes what the site holds of an album whose photo folder is
// gone: its copies and pages, never a file of somebody else's.
TEST_F(AlbumTree, PruneRemovesTheAlbumsWhosePhotosAreGone) {
  TempDir site;
  request.site = site.path();
  ASSERT_TRUE(Run().pageWritten());
  WriteFile(site / "2024/Paris/Louvre/notes.txt", "mine");
  fs::remove_all(top / "2024/Paris/Louvre");

  RunResult kept = Run({.remakeChanged = true});  // without --prune, nothing goes
  ASSERT_TRUE(kept.pageWritten());
  EXPECT_TRUE(fs::exists(site / "2024/Paris/Louvre/medium/v1.jpg"));

  const RunResult pruned = Run({.remakeChanged = true, .prune = true});
  ASSERT_TRUE(pruned.pageWritten()) << pruned.report;
  EXPECT_EQ(pruned.albumsRemoved, std::vector<std::string>{"2024/Paris/Louvre"});
  EXPECT_NE(pruned.report.find("Albums removed (their photo folder is gone):\r\n"
                               "   2024/Paris/Louvre/\r\n"),
            std::string::npos);
  for (const char* gone : {"medium/v1.jpg", "small/v1.jpg", "index.html", ".lumetry-copies.tsv"}) {
    EXPECT_FALSE(fs::exists(fs::path(site / "2024/Paris/Louvre") / gone)) << gone;
  }
  EXPECT_EQ(ReadFile(site / "2024/Paris/Louvre/notes.txt"), "mine");
  EXPECT_EQ(ReadFile(site / "2024/Paris/index.html").find("Louvre"), std::string::npos);
}

// A site restored from a backup (its files' times changed, their bytes not) still knows the
// copies of a gone album as its own, as it knows those of the albums that stay.
TEST_F(AlbumTree, PruneOfARestoredSiteRemovesTheGoneAlbumsCopies) {
  TempDir site;
  request.site = site.path();
  ASSERT_TRUE(Run().pageWritten());
  const auto restored = fs::file_time_type::clock::now() - std::chrono::hours(48);
  for (const auto& entry : fs::recursive_directory_iterator(site.path())) {
    if (entry.is_regular_file()) fs::last_write_time(entry.path(), restored);
  }
  fs::remove_all(top / "2024/Paris/Louvre");
  const RunResult pruned = Run({.remakeChanged = true, .prune = true});
  ASSERT_TRUE(pruned.pageWritten()) << pruned.report;
  EXPECT_EQ(pruned.albumsRemoved, std::vector<std::string>{"2024/Paris/Louvre"});
  for (const char* gone : {"medium/v1.jpg", "small/v1.jpg"}) {
    EXPECT_FALSE(fs::exists(fs::path(site / "2024/Paris/Louvre") / gone)) << gone;
  }
}

// Pruning a site only ever removes albums the site's own runs made: a gallery made in place
// elsewhere in the site, even the photo tree's own, stays whole.
TEST(AlbumSite, PruneLeavesGalleriesTheSiteDidNotMake) {
  TempDir site;
  const std::string photos = site / "photos";
  WritePhoto(photos + "/a.jpg", 640, 480);
  WritePhoto(photos + "/b/c.jpg", 640, 480);
  WritePhoto(site / "other/o.jpg", 640, 480);
  RunObserver quiet;
  RunRequest request;
  request.settings = GallerySettings::StartValues();
  for (const std::string& folder : {photos, site / "other"}) {  // galleries made in place
    request.settings.sourceDirectory = folder;
    ASSERT_TRUE(ProcessGallery(request, quiet).pageWritten());
  }
  const auto before = Files(site.path());
  request.settings.sourceDirectory = photos;
  request.settings.recursive = true;
  request.site = site.path();
  request.update.prune = true;
  const RunResult result = ProcessGallery(request, quiet);
  ASSERT_TRUE(result.pageWritten()) << result.report;
  EXPECT_TRUE(result.albumsRemoved.empty());
  for (const auto& [path, bytes] : before) {
    EXPECT_TRUE(Files(site.path()).contains(path)) << path;
  }
}

TEST_F(AlbumTree, ATreeWithoutPhotosMatchesNothing) {
  TempDir bare;
  fs::create_directories(bare / "a/b");
  request.settings.sourceDirectory = bare.path();
  const RunResult result = Run();
  EXPECT_EQ(result.end, RunEnd::kNothingMatched);
  EXPECT_EQ(Files(bare.path()).size(), 0u);
}

}  // namespace
}  // namespace lumetry
