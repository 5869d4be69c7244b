#include "page/page_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace lumetry::page {
namespace {

using lumetry::testing::MatchesGolden;
using lumetry::testing::SameBytes;

// With two columns these names give one full row and one short row, so the worked pages show both
// a row break and an unfilled last row.
const std::vector<std::string> kThree = {"a.jpg", "b.jpg", "c.jpg"};

// Each search resumes one character after the last match began, so overlapping matches count too;
// the texts counted here cannot overlap themselves.
std::size_t Count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Every LF is preceded by CR, and no CR stands alone or doubled.
bool AllLinesEndInCrLf(std::string_view page) {
  // Looking at both neighbours catches a bare LF as well as a stray CR, which comparing the counts
  // of LF and CR LF would miss. A page with no line breaks at all passes.
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (page[i] == '\n' && (i == 0 || page[i - 1] != '\r')) return false;
    if (page[i] == '\r' && (i + 1 == page.size() || page[i + 1] != '\n')) return false;
  }
  return true;
}

// The worked example written out text by text, independently of the writer.
TEST(LightBox2Page, WorkedExampleByteForByte) {
  // Written with plain LF for legibility and converted further down. The width of 220 is two
  // columns of 100 + 10 pixels, and the missing description leaves no row behind.
  std::string expected =
      "<!-- Photo gallery produced with Lumetry -->\n"
      "<script type=\"text/javascript\" src=\"js/prototype.js\"></script>\n"
      "<script type=\"text/javascript\" "
      "src=\"js/scriptaculous.js?load=effects,builder\"></script>\n"
      "<script type=\"text/javascript\" src=\"js/lightbox.js\"></script>\n\n"
      "<link rel=\"stylesheet\" href=\"css/lightbox.css\" type=\"text/css\" media=\"screen\" />\n\n"
      "<style type=\"text/css\">\n"
      ".ZELKO_GALLERY_TITLE {font-family: arial; font-size: 140%}\n"
      ".ZELKO_GALLERY_DESCRIPTION {font-family: arial;}\n"
      ".ZELKO_GALLERY_TABLE {background-color: #CCCCCC}\n"
      ".ZELKO_PHOTO_TABLE {background-color: #FFFFFF}\n"
      ".ZELKO_OPTIONS {font-family: arial; font-size: 80%}\n"
      "</style>\n\n"
      "<center>\n\n"
      " <table class=\"ZELKO_GALLERY_TABLE\" width=\"220\">\n\n"
      "  <tr class=\"ZELKO_GALLERY_ROW\">\n"
      "   <td class=\"ZELKO_GALLERY_CELL\" colspan=\"2\">\n"
      "    <table class=\"ZELKO_PHOTO_TABLE\" width=\"100%\">\n"
      "     <tr>\n"
      "      <td>\n"
      "       <DIV class=\"ZELKO_GALLERY_TITLE\">\n"
      "        Trip\n"
      "       </DIV>\n"
      "      </td>\n"
      "     </tr>\n"
      "    </table>\n"
      "   </td>\n"
      "  </tr>\n\n"
      "  <tr class=\"ZELKO_GALLERY_ROW\">\n"
      "   <td class=\"ZELKO_GALLERY_CELL\" align=\"center\">\n\n";
  // Gives a cell from its inner table to its closing td, but not the opening td: for the first
  // photo that is the end of the text above, for the others it is nextCell. The enlarged views
  // link into medium/, while the print link has the bare name.
  auto photo = [](const std::string& n) {
    return "    <table class=\"ZELKO_PHOTO_TABLE\">\n"
           "     <tr class=\"ZELKO_PHOTO_ROW\">\n"
           "      <td class=\"ZELKO_PHOTO_CELL\" align=\"center\">\n"
           "       <a href=\"medium/" +
           n + "\" rel=\"lightbox[collection]\"><IMG SRC=\"small/" + n +
           "\" border=\"0\"></a>\n"
           "      </td>\n"
           "     </tr>\n"
           "     <tr class=\"ZELKO_PHOTO_ROW\">\n"
           "      <td class=\"ZELKO_PHOTO_CELL\" ALIGN=\"center\">\n"
           "       <a href=\"medium/" +
           n +
           "\" rel=\"lightbox[collection_path2]\" "
           "class=\"ZELKO_OPTIONS\">view</a> <a href=\"" +
           n +
           "\" target=\"_blank\" class=\"ZELKO_OPTIONS\">print</A>\n"
           "      </td>\n"
           "     </tr>\n"
           "    </table>\n\n"
           "   </td>\n";
  };
  const std::string nextCell = "   <td class=\"ZELKO_GALLERY_CELL\" align=\"center\">\n\n";
  const std::string rowBreak = "  </tr>\n  <tr class=\"ZELKO_GALLERY_ROW\">\n";
  // The row break comes after b.jpg because the gallery has two columns; c.jpg then stands alone,
  // and no empty cell fills up its row.
  expected += photo("a.jpg") + nextCell + photo("b.jpg") + rowBreak + nextCell + photo("c.jpg");
  expected += "  </tr>\n </table>\n\n</center>\n";
  // Checks the text typed here before it is compared: 36 line feeds up to the first photo, 3 x 14
  // for the photos, 2 x 2 for nextCell, 2 for the row break and 4 at the end make 88.
  ASSERT_EQ(Count(expected, "\n"), 88u);

  std::string crlf;
  for (char c : expected) {
    // The CR goes in before its LF, so each line end of the expected text becomes CR LF.
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  const std::string page = WritePage("LightBox2", {"Trip", "", 2, 100}, kThree);
  EXPECT_TRUE(SameBytes(crlf, page));
}

struct WorkedCase {
  std::string_view templateName;
  // Line feeds in the whole page for the settings of LineCountAndGolden; a change of title,
  // columns or photo list there changes these numbers too.
  std::size_t lineFeeds;
};

class WorkedExample : public ::testing::TestWithParam<WorkedCase> {};

// The same settings in every template: line counts from the documented examples, bytes pinned
// by golden files.
TEST_P(WorkedExample, LineCountAndGolden) {
  const auto& c = GetParam();
  const std::string page = WritePage(c.templateName, {"Trip", "", 2, 100}, kThree);
  // The same number is expected of LF and of CR LF, so no LF can stand without its CR.
  EXPECT_EQ(Count(page, "\n"), c.lineFeeds);
  EXPECT_EQ(Count(page, "\r\n"), c.lineFeeds);
  EXPECT_TRUE(MatchesGolden("worked-" + std::string(c.templateName) + ".html", page));
}

INSTANTIATE_TEST_SUITE_P(Templates, WorkedExample,
                         ::testing::Values(WorkedCase{"LightBox2", 88},
                                           WorkedCase{"LightBox2Simple", 72},
                                           WorkedCase{"LightBox2Slideshow", 88},
                                           WorkedCase{"LightBox2SlideshowSimple", 72},
                                           WorkedCase{"Simple", 17}),
                         [](const auto& info) { return std::string(info.param.templateName); });

// The Responsive page is a whole document: pinned by golden files, once with a title, a
// description of two lines and photos past the first rows (lazy), once untitled (a hidden
// heading from the folder's name) with a language of its own.
TEST(ResponsivePage, Golden) {
  ResponsivePage page;
  // Ten landscape photos and the portrait one below make eleven, an odd number, so the last of the
  // two-column rows is not full.
  for (int i = 0; i < 10; ++i) {
    page.photos.push_back({"photo " + std::to_string(i) + ".jpg", 100, 75, 500, 375});
  }
  // The name holds a tag, an ampersand and both kinds of quote, so the golden file also pins how
  // they are written in this template.
  page.photos.push_back({"tall <b>&\"it's\".jpeg", 75, 100, 375, 500});
  page.fallbackTitle = "trip";
  EXPECT_TRUE(MatchesGolden("worked-Responsive.html",
                            WriteResponsivePage({"Trip <i>2024</i>", "One\ntwo", 2, 100}, page)));
  page.language = "fr-CH";
  // Keeps the first two landscape photos and drops the rest, the name with markup included.
  page.photos.resize(2);
  EXPECT_TRUE(
      MatchesGolden("untitled-Responsive.html", WriteResponsivePage({"", "", 4, 150}, page)));
  // The quote would end the lang attribute and let the rest in as markup; the page must fall back
  // to English instead of copying the value.
  page.language = "x\"><script>";  // not a language tag: English
  EXPECT_NE(WriteResponsivePage({"", "", 4, 150}, page).find("<html lang=\"en\">"),
            std::string::npos);
}

// A page published at a known address carries its link preview, its texts as plain text and
// every address escaped for its attribute; an album's page finds the viewer where it is kept.
TEST(ResponsivePage, PublishedPageCarriesItsPreview) {
  ResponsivePage page;
  page.photos.push_back({"a.jpg", 100, 75, 500, 375});
  page.viewerBase = "../";
  page.published = {"https://example.org/p/A%20b/", "https://example.org/p/A%20b/medium/a&b.jpg",
                    500, 375};
  const std::string html =
      WriteResponsivePage({"Trip <i>2024</i>", "Sea &amp; <b>sun</b>", 4, 100}, page);
  const std::size_t start = html.find("<title>");
  const std::size_t end = html.find("<style>");
  ASSERT_NE(end, std::string::npos) << html;
  EXPECT_TRUE(SameBytes(
      "<title>Trip 2024</title>\r\n"
      "<link rel=\"canonical\" href=\"https://example.org/p/A%20b/\">\r\n"
      "<meta property=\"og:type\" content=\"website\">\r\n"
      "<meta property=\"og:title\" content=\"Trip 2024\">\r\n"
      "<meta property=\"og:description\" content=\"Sea &amp; sun\">\r\n"
      "<meta property=\"og:url\" content=\"https://example.org/p/A%20b/\">\r\n"
      "<meta property=\"og:image\" content=\"https://example.org/p/A%20b/medium/a&amp;b.jpg\">\r\n"
      "<meta property=\"og:image:width\" content=\"500\">\r\n"
      "<meta property=\"og:image:height\" content=\"375\">\r\n"
      "<meta name=\"twitter:card\" content=\"summary_large_image\">\r\n"
      "<meta name=\"twitter:title\" content=\"Trip 2024\">\r\n"
      "<meta name=\"twitter:description\" content=\"Sea &amp; sun\">\r\n"
      "<meta name=\"twitter:image\" content=\"https://example.org/p/A%20b/medium/a&amp;b.jpg\">\r\n"
      "<link rel=\"stylesheet\" href=\"../css/photoswipe.css\">\r\n",
      html.substr(start, end - start)));
  EXPECT_NE(html.find("<script src=\"../js/lumetry-gallery-2.js\"></script>"), std::string::npos);
  page.published = {};  // not published: none of it
  const std::string plain = WriteResponsivePage({"Trip", "", 4, 100}, page);
  EXPECT_EQ(plain.find("og:"), std::string::npos);
  EXPECT_EQ(plain.find("canonical"), std::string::npos);
}

// A photo's copies in another format are offered where it has them (one no smaller than its JPEG
// copy is not kept): a type of thumbnail short of a density the JPEG ones have gets no <source>,
// which would give a sharper screen a coarse thumbnail, and the viewer's list of a type takes the
// JPEG copy at a width the type has none of, or is left out where the type has no medium copy.
TEST(ResponsivePage, OffersEachFormatOnlyWhereThePhotoHasIt) {
  PagePhoto photo{"a.jpg", 100, 75, 500, 375};
  photo.choices = {
      {"image/avif", 1, "small-avif/a.jpg.avif", "", 500, 375},
      {"image/avif", 2, "", "medium@2x-avif/a.jpg.avif", 1000, 750},
      {"image/webp", 1, "small-webp/a.jpg.webp", "", 500, 375},
      {"image/webp", 2, "small@2x-webp/a.jpg.webp", "", 1000, 750},
      {"image/jpeg", 2, "small@2x/a.jpg", "medium@2x/a.jpg", 1000, 750},
  };
  ResponsivePage page;
  page.photos = {photo};
  const std::string html = WriteResponsivePage({"", "", 4, 100}, page);
  const std::size_t start = html.find("<li ");
  ASSERT_NE(start, std::string::npos) << html;
  EXPECT_TRUE(SameBytes(
      "<li style=\"--w:100;--h:75\"><a id=\"a.jpg\" href=\"medium/a.jpg\" data-pswp-width=\"1000\" "
      "data-pswp-height=\"750\" "
      "data-avif-srcset=\"medium/a.jpg 500w, medium@2x-avif/a.jpg.avif 1000w\" "
      "data-pswp-srcset=\"medium/a.jpg 500w, medium@2x/a.jpg 1000w\"><picture><source "
      "type=\"image/webp\" srcset=\"small-webp/a.jpg.webp 1x, small@2x-webp/a.jpg.webp 2x\"><img "
      "src=\"small/a.jpg\" srcset=\"small/a.jpg 1x, small@2x/a.jpg 2x\" width=\"100\" "
      "height=\"75\" alt=\"a\"></picture></a></li>\r\n",
      html.substr(start, html.find('\n', start) + 1 - start)));
}

// The address of a photo names it by its link's id: the name as a link writes it, blanks and
// commas encoded too, so that nothing in a name ends the attribute or becomes markup, and the
// address a browser shows for it is the id itself.
TEST(ResponsivePage, PhotoIdsAreTheNamesAsAnAddressHoldsThem) {
  for (const auto& [name, id] : std::vector<std::pair<std::string, std::string>>{
           {"Dune.jpg", "Dune.jpg"},
           {"my photo, 2.jpg", "my%20photo%2C%202.jpg"},
           {"take #2?.jpg", "take%20%232%3F.jpg"},
           {"100% & \"more\" 'x'.jpg", "100%25%20%26%20%22more%22%20%27x%27.jpg"},
           {"<img src=x onerror=alert(1)>.jpg", "%3Cimg%20src=x%20onerror=alert(1)%3E.jpg"},
           {"caf\xC3\xA9\t.jpg", "caf%C3%A9%09.jpg"},
           {"%20.jpg", "%2520.jpg"},
       }) {
    EXPECT_EQ(PhotoId(name), id) << name;
  }
  ResponsivePage page;
  page.photos = {{"my photo.jpg", 100, 75, 500, 375}};
  page.slideshowSeconds = 7;
  const std::string html = WriteResponsivePage({"", "", 4, 480}, page);
  EXPECT_NE(html.find("<ul class=\"gallery\" data-slideshow-seconds=\"7\">"), std::string::npos);
  EXPECT_NE(html.find("<li style=\"--w:100;--h:75\"><a id=\"my%20photo.jpg\" href=\"medium/my "
                      "photo.jpg\""),
            std::string::npos);
  EXPECT_NE(html.find("--row: min(192px, 25vw);"), std::string::npos);  // from the thumbnails' size
}

// On a page of a tree the albums inside are tiles: the cover, the title (markup as the album's
// heading has it), the count of photos and the days they were taken, one day or the first and
// the last; a day that is not one is left out. The page leads with a heading that shows.
TEST(ResponsivePage, AlbumTilesShowCoverTitleCountAndDays) {
  ResponsivePage page;
  page.fallbackTitle = "Family";
  AlbumLink lake{"Lake", "Lake/index.html", "Lake/small/a.jpg", 480, 320, 12, "At the <i>lake</i>"};
  lake.firstTaken = "2024-06-01";
  lake.lastTaken = "2024-06-14";
  AlbumLink day{"One day", "One%20day/index.html", "", 0, 0, 1};
  day.firstTaken = day.lastTaken = "2023-01-02";
  AlbumLink odd{"Odd", "Odd/index.html", "", 0, 0, 2};
  odd.firstTaken = "<script>";
  odd.lastTaken = "2023-01-02";
  page.navigation.albums = {lake, day, odd};
  const std::string html = WriteResponsivePage({"", "", 4, 480}, page);
  EXPECT_NE(html.find("<header>\r\n<h1>\r\nFamily\r\n</h1>\r\n</header>"), std::string::npos);
  EXPECT_NE(
      html.find("<ul class=\"albums\">\r\n"
                "<li><a href=\"Lake/index.html\"><img class=\"cover\" src=\"Lake/small/a.jpg\" "
                "width=\"480\" height=\"320\" alt=\"\"><span class=\"name\">At the "
                "<i>lake</i></span><span class=\"about\">12 photos \u00b7 <time "
                "datetime=\"2024-06-01\">2024-06-01</time> \u2013 <time "
                "datetime=\"2024-06-14\">2024-06-14</time></span></a></li>\r\n"
                "<li><a href=\"One%20day/index.html\"><span class=\"cover\"></span><span "
                "class=\"name\">One day</span><span class=\"about\">1 photo \u00b7 <time "
                "datetime=\"2023-01-02\">2023-01-02</time></span></a></li>\r\n"
                "<li><a href=\"Odd/index.html\"><span class=\"cover\"></span><span "
                "class=\"name\">Odd</span><span class=\"about\">2 photos</span></a></li>\r\n"
                "</ul>\r\n"),
      std::string::npos)
      << html;
  EXPECT_EQ(html.find("<script>\u00b7"), std::string::npos);
}

TEST(PageChoice, ExactCaseSensitiveNameElseSimple) {
  const PageText text{"T", "", 3, 100};
  const std::string simple = WriteSimplePage(text, kThree);
  // The right name, an empty one, a wrong case, a trailing blank and an unknown name: all five
  // must give the very same bytes, since names are neither trimmed nor folded.
  for (std::string_view name : {"Simple", "", "lightbox2", "LightBox2 ", "Anything"}) {
    EXPECT_EQ(WritePage(name, text, kThree), simple) << "template \"" << name << "\"";
  }
  // Without this the loop above would also pass if every name led to the Simple page.
  EXPECT_NE(WritePage("LightBox2", text, kThree), simple);
  // The quote straight before the file name matters: it tells a script beside the page from one
  // under js/, which the next check expects for LightBox2Simple.
  EXPECT_NE(WritePage("LightBox2Slideshow", text, kThree).find("src=\"lightbox.js\""),
            std::string::npos);
  EXPECT_NE(WritePage("LightBox2Simple", text, kThree).find("src=\"js/lightbox.js\""),
            std::string::npos);
}

// Rows: for n photos in c columns, every row holds c cells but the last, no empty row follows.
struct RowCase {
  int columns;
  int photos;
};

class Rows : public ::testing::TestWithParam<std::tuple<std::string_view, RowCase>> {};

TEST_P(Rows, BreaksBetweenFullRowsOnly) {
  const auto [templateName, c] = GetParam();
  std::vector<std::string> names;
  for (int i = 0; i < c.photos; ++i) names.push_back("p" + std::to_string(i) + ".jpg");
  const std::string page = WritePage(templateName, {"", "", c.columns, 100}, names);
  EXPECT_TRUE(AllLinesEndInCrLf(page));
  // Whole-number division counts the breaks between rows: in three columns, 3 photos give 0, 4
  // give 1, 6 still 1 and 7 give 2. No photos is a case apart, because -1 / 1 would be -1 and turn
  // into a huge unsigned number.
  const std::size_t rowBreaks =
      c.photos == 0 ? 0 : static_cast<std::size_t>((c.photos - 1) / c.columns);
  EXPECT_EQ(Count(page, "<IMG SRC=\"small/"), static_cast<std::size_t>(c.photos));
  if (templateName == "Simple") {
    EXPECT_EQ(Count(page, "<BR>"), rowBreaks);
    // The title and description are both empty here, and only then does the Simple page leave out
    // its style block.
    EXPECT_EQ(page.find("<style"), std::string::npos);
  } else {
    // One row opens for the gallery, plus one per break; the title block is absent.
    EXPECT_EQ(Count(page, "<tr class=\"ZELKO_GALLERY_ROW\">"), 1 + rowBreaks);
    // The first cell is opened before any photo is written, so an empty gallery still has one.
    const std::size_t cells = std::max(c.photos, 1);
    EXPECT_EQ(Count(page, "<td class=\"ZELKO_GALLERY_CELL\" align=\"center\">"), cells);
    // Each column adds the photo size of 100 and 10 more, so 3 columns give 330 and 99 give 10890,
    // however few photos there are.
    EXPECT_NE(page.find("width=\"" + std::to_string(110 * c.columns) + "\">"), std::string::npos);
    EXPECT_EQ(page.find("colspan"), std::string::npos);
    // The last photo's cell is followed directly by the end of the table.
    if (c.photos > 0) {
      EXPECT_NE(page.find("   </td>\r\n  </tr>\r\n </table>\r\n\r\n</center>\r\n"),
                std::string::npos);
    }
  }
}

// The counts lie on both sides of a full row (2, 3, 4 and 6, 7), with an empty gallery, a single
// column that breaks after every photo but the last, and a row far wider than its photos.
INSTANTIATE_TEST_SUITE_P(
    Counts, Rows,
    ::testing::Combine(::testing::Values("LightBox2", "LightBox2SlideshowSimple", "Simple"),
                       ::testing::Values(RowCase{3, 0}, RowCase{3, 1}, RowCase{3, 2}, RowCase{3, 3},
                                         RowCase{3, 4}, RowCase{1, 3}, RowCase{3, 6}, RowCase{3, 7},
                                         RowCase{99, 5})));

TEST(PageText, TitleAndDescriptionBlocks) {
  // Both empty: no title block, no style block on the Simple page.
  std::string page = WritePage("LightBox2", {"", "", 5, 100}, kThree);
  EXPECT_NE(page.find("width=\"550\">\r\n\r\n  <tr class=\"ZELKO_GALLERY_ROW\">\r\n   <td "
                      "class=\"ZELKO_GALLERY_CELL\" align=\"center\">"),
            std::string::npos);
  page = WriteSimplePage({"", "", 5, 100}, kThree);
  // Searching backwards from position 0 can match only at the start, so the centre tag must follow
  // the opening comment with nothing between.
  EXPECT_EQ(page.rfind("<!-- Photo gallery produced with Lumetry -->\r\n<center>\r\n", 0), 0u);

  // Only a description: its row and no title row; the Simple page keeps its style block.
  page = WritePage("LightBox2", {"", "one", 5, 100}, kThree);
  EXPECT_NE(page.find("ZELKO_GALLERY_DESCRIPTION\">\r\n        one\r\n"), std::string::npos);
  // Looks for the DIV and not just the class name, which also occurs in the style block.
  EXPECT_EQ(page.find("<DIV class=\"ZELKO_GALLERY_TITLE\">"), std::string::npos);
  page = WriteSimplePage({"", "one", 5, 100}, kThree);
  EXPECT_NE(page.find("</style>\r\n\r\n<div class=\"ZELKO_GALLERY_DESCRIPTION\">\r\none\r\n</div>"
                      "\r\n\r\n<center>"),
            std::string::npos);

  // Blanks count as a title; a percent sign is written once; markup stays markup.
  page = WritePage("LightBox2", {"   ", "", 5, 100}, kThree);
  // Eight blanks of indentation, then the three of the title itself, which must not be trimmed
  // away.
  EXPECT_NE(page.find("        "
                      "   "
                      "\r\n"),
            std::string::npos);
  page = WritePage("LightBox2", {"50% off", "", 5, 100}, kThree);
  EXPECT_NE(page.find("        50% off\r\n"), std::string::npos);
  page = WriteSimplePage({"<b>Trip & \"more\"</b>", "", 5, 100}, kThree);
  // Titles go in as typed, ampersand and quotes included, unlike photo names, which are encoded.
  EXPECT_NE(page.find("\r\n<b>Trip & \"more\"</b>\r\n</div>"), std::string::npos);

  // Line breaks typed as LF, or arriving as CR LF, are both stored as one CR LF.
  for (std::string_view description : {"one\ntwo", "one\r\ntwo"}) {
    page = WritePage("LightBox2", {"", std::string(description), 5, 100}, kThree);
    // Only the first line of a description is indented; the second starts at the margin. The CR LF
    // input must not come out with a doubled CR.
    EXPECT_NE(page.find("        one\r\ntwo\r\n"), std::string::npos) << description;
    EXPECT_TRUE(AllLinesEndInCrLf(page));
  }
  // 99 columns of 250 + 10 pixels make 25740.
  EXPECT_NE(WritePage("LightBox2", {"", "", 99, 250}, kThree).find("width=\"25740\""),
            std::string::npos);
}

TEST(PageNames, HostileNamesCannotBreakOutOfTheLink) {
  // Each name carries characters that mean something in HTML or in a URL. The golden files pin the
  // whole pages; the checks below spell out the encoding one case at a time.
  const std::vector<std::string> names = {"my photo.jpg",
                                          "caf\xC3\xA9.jpg",
                                          "a\"onmouseover=\"x.jpg",
                                          "<b>.jpg",
                                          "R&D.jpg",
                                          "50%.jpg",
                                          "#1?.jpg",
                                          "javascript:alert(1).jpg",
                                          "it's`.jpg",
                                          "tab\t.jpg",
                                          "\\\\evil.example\\x.jpg",
                                          " edges .jpg "};
  const std::string page = WritePage("LightBox2", {"", "", 3, 100}, names);
  EXPECT_TRUE(MatchesGolden("hostile-names-LightBox2.html", page));
  EXPECT_NE(page.find("href=\"medium/my photo.jpg\""), std::string::npos);
  // Encoding works on the UTF-8 bytes, so the one accented letter becomes two escapes.
  EXPECT_NE(page.find("href=\"medium/caf%C3%A9.jpg\""), std::string::npos);
  EXPECT_NE(page.find("href=\"medium/a%22onmouseover=%22x.jpg\""), std::string::npos);
  // The print link has no folder in front, so an unencoded colon would make the browser read the
  // name as a javascript: address.
  EXPECT_NE(page.find("href=\"javascript%3Aalert(1).jpg\""), std::string::npos);
  EXPECT_NE(page.find("SRC=\"small/%3Cb%3E.jpg\""), std::string::npos);
  EXPECT_NE(page.find("href=\"R%26D.jpg\""), std::string::npos);
  // The percent sign is encoded as well; left alone, it could be taken for the start of an escape.
  EXPECT_NE(page.find("href=\"50%25.jpg\""), std::string::npos);
  // Unencoded, # would start a fragment and ? a query, and the link would lose the rest of the
  // name.
  EXPECT_NE(page.find("href=\"%231%3F.jpg\""), std::string::npos);
  EXPECT_NE(page.find("href=\"it%27s%60.jpg\""), std::string::npos);
  EXPECT_NE(page.find("href=\"tab%09.jpg\""), std::string::npos);
  // Browsers read backslashes in web addresses as slashes, so two at the start would name another
  // host.
  EXPECT_NE(page.find("href=\"%5C%5Cevil.example%5Cx.jpg\""), std::string::npos);
  // Only the outer blanks are encoded, since browsers strip them from the ends of a link; the one
  // before .jpg stays as it is.
  EXPECT_NE(page.find("href=\"%20edges .jpg%20\""), std::string::npos);
  EXPECT_TRUE(MatchesGolden("hostile-names-Simple.html", WriteSimplePage({"", "", 3, 100}, names)));
}

TEST(PageRunFlag, StoppedRunWritesNoPhotoEntry) {
  const PageText text{"Trip", "", 2, 100};
  for (std::string_view name : {"LightBox2", "LightBox2Slideshow", "Simple"}) {
    // With the run stopped, these three templates still write the page around the photos, down to
    // its closing tag; the two checked after the loop give an empty text.
    const std::string page = WritePage(name, text, kThree, /*runEnabled=*/false);
    EXPECT_EQ(page.find("<IMG"), std::string::npos) << name;
    EXPECT_NE(page.find("</center>"), std::string::npos) << name;
  }
  EXPECT_EQ(WritePage("LightBox2Simple", text, kThree, false), "");
  EXPECT_EQ(WritePage("LightBox2SlideshowSimple", text, kThree, false), "");
}

// The middle page of an album split over three, inside an album tree: the trail, the albums
// inside, the page links, and hidden links to the other pages' photos for the viewer to walk.
TEST(AlbumPages, MiddlePageOfAPagedAlbumIsPinned) {
  AlbumNavigation navigation;
  navigation.trail.push_back({"Family", "../index.html", "", 0, 0, 0});
  navigation.here.name = "Caf\xC3\xA9 <2024>";
  navigation.albums.push_back({"Day one", "Day%20one/index.html", "", 0, 0, 12});
  navigation.page = 2;
  navigation.pages = 3;
  navigation.earlier = {"a.jpg", "b.jpg"};
  navigation.later = {"e #5.jpg"};
  const std::vector<std::string> names = {"c.jpg", "d.jpg"};
  EXPECT_TRUE(MatchesGolden("album-page-LightBox2.html",
                            WritePage("LightBox2", {"", "", 2, 100}, names, true, navigation)));
  EXPECT_TRUE(MatchesGolden("album-page-Simple.html",
                            WritePage("Simple", {"", "", 2, 100}, names, true, navigation)));
}

}  // namespace
}  // namespace lumetry::page
