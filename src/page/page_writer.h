// The gallery page, index.html, in one of the six templates. Writers return the page's bytes;
// the caller puts them on disk. Every line ends in CR LF on every platform.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumetry::page {

// The six templates by name, in the order the form lists them. The four LightBox2 layouts
// differ in where the page looks for the viewer's files (js/ and css/, or beside the page) and
// in whether it sets the viewer's options. Responsive is a page of today: a grid that reflows
// from a phone to a wide screen, shown through PhotoSwipe.
struct TemplateInfo {
  std::string_view name;
  bool lightBox2;                // shows the photos through the LightBox2 viewer
  bool libraryInSubdirectories;  // the viewer's files are in js/ and css/
  bool withOptions;              // LightBox2: the page sets the viewer's options
  bool responsive;               // the Responsive page
};
inline constexpr TemplateInfo kTemplates[] = {
    {"LightBox2", true, true, true, false},
    {"LightBox2Simple", true, true, false, false},
    {"LightBox2Slideshow", true, false, true, false},
    {"LightBox2SlideshowSimple", true, false, false, false},
    {"Simple", false, false, false, false},
    {"Responsive", false, true, false, true},
};

// The template of that exact, case-sensitive name; any other name, the empty one included, gives
// the Simple page's entry.
const TemplateInfo& FindTemplate(std::string_view name);

// What the page shows besides the photos.
struct PageText {
  std::string title;        // inserted as is (ShownTitle): markup in it takes effect
  std::string description;  // may hold several lines
  int columns = 5;          // photos in a row, at least 1
  int smallWidth = 100;     // longer side of the thumbnails, at least 1
};

// An album of a gallery made from a folder tree, as a page links to it.
struct AlbumLink {
  std::string name;   // its folder's name, shown where it has no title: plain text, escaped
  std::string href;   // its page, relative to this page and encoded for a link (LinkForPath)
  std::string cover;  // its cover's thumbnail, relative and encoded like href; "" for none
  int coverWidth = 0;
  int coverHeight = 0;
  int photoCount = 0;      // its photos and those of the albums inside it
  std::string title = {};  // its own title, shown as its page's heading shows it (ShownTitle)
  // The days its photos and those of the albums inside it were taken, the first and the last,
  // as "2024-06-01"; empty where none says when it was taken.
  std::string firstTaken = {};
  std::string lastTaken = {};
};

// The most links a trail shows: one that would be longer shows the top, "…" for the albums
// left out, and the albums nearest above, so that a page stays small however deep it is.
inline constexpr std::size_t kTrailLinks = 10;

// A page's place in a tree of albums: the trail of links from the top down to it, and the
// albums inside it. Empty for a gallery of one folder, whose page is as it always was.
struct AlbumNavigation {
  std::vector<AlbumLink> trail;   // the albums above this one shown, the top first (name, href)
  int trailLeftOut = 0;           // the albums above left out of the trail after its first link
  AlbumLink here;                 // this album, which ends the trail (its name and title)
  std::vector<AlbumLink> albums;  // the albums inside this one, in order
  // An album split over several pages: this page's number from 1, how many there are, and the
  // photos of the pages before and after this one, which the LightBox2 viewer steps through as
  // it does through this page's.
  int page = 1;
  int pages = 1;
  std::vector<std::string> earlier;
  std::vector<std::string> later;

  bool empty() const { return trail.empty() && albums.empty() && pages <= 1; }
};

// The file of page `page` of an album: index.html, then index-2.html, index-3.html, ...
std::string PageFileName(int page);

// A relative path ("2024/Lake weekend/index.html") as it goes into href and src: each name
// encoded as EncodeNameForLink does, the separators kept.
std::string LinkForPath(std::string_view path);

// Text a page shows as it is, not as markup: valid UTF-8 (a byte that is not is shown as U+FFFD),
// control characters as blanks, and escaped for both text and attributes. With `asciiOnly`,
// for the older pages, which declare no character set, every character beyond ASCII is written
// as a character reference.
std::string ShownText(std::string_view text, bool asciiOnly = false);

// An album's title as every page writes it, as the heading of the album's own page and where
// other pages name the album (its tile, the trails): as it is, so that markup in it takes effect.
std::string ShownTitle(std::string_view title);

// What names an album on the tiles and trails: its title (ShownTitle) where it has one, else its
// folder's name as text (ShownText, `asciiOnly` for the older pages).
std::string AlbumLabel(const AlbumLink& album, bool asciiOnly = false);

// The captions of photos that have one, by photo name: what the LightBox2 viewer shows under
// the photo. Plain text, escaped by the writer.
using PhotoCaptions = std::map<std::string, std::string, std::less<>>;

// One of the four LightBox2 layouts (`variant` is its template name). `runEnabled` false means
// the run was stopped: no photo entry is written, and the two "Simple" variants write nothing.
// With a navigation that is not empty, the trail and a list of the albums inside go above the
// photos, in the page's own style.
std::string WriteLightBox2Page(std::string_view variant, const PageText& text,
                               std::span<const std::string> names, bool runEnabled = true,
                               const AlbumNavigation& navigation = {},
                               const PhotoCaptions& captions = {});

// The plain page that needs no script.
std::string WriteSimplePage(const PageText& text, std::span<const std::string> names,
                            bool runEnabled = true, const AlbumNavigation& navigation = {});

// A photo's copies at one density in one format, besides its JPEG copies at density 1, as the
// Responsive page offers them.
struct CopyChoice {
  std::string type;  // the format's media type: "image/jpeg", "image/webp", "image/avif"
  int density = 1;   // device pixels per pixel of the thumbnail
  // The thumbnail and the medium copy, relative to the page and encoded for a link; in another
  // format than JPEG either may be empty: a copy no smaller than its JPEG copy is not kept.
  std::string small;
  std::string medium;
  int mediumWidth = 0;  // the medium copy's own width and height, in pixels
  int mediumHeight = 0;

  friend bool operator==(const CopyChoice&, const CopyChoice&) = default;
};

// A photo of the Responsive page, with the pixel sizes of its two copies.
struct PagePhoto {
  std::string name;
  int smallWidth = 0;
  int smallHeight = 0;
  int mediumWidth = 0;
  int mediumHeight = 0;
  // What the photo says of itself, plain text, escaped by the writer; empty where it says
  // nothing. The title (else the caption, else the name) is the thumbnail's alt text, and the
  // viewer shows all three under the photo.
  std::string title = {};
  std::string caption = {};
  std::string exposure = {};  // the camera's settings in a line, when the page shows them
  // Its other copies, by format in the order offered (the JPEG ones last) and by density.
  std::vector<CopyChoice> choices = {};
};

// Where a page is published, for the previews chat programs and social sites make of a link to
// it. Every address is absolute, and encoded for a link; none is empty when `address` is not.
struct PublishedPage {
  std::string address;  // the page's own: its canonical link and og:url
  std::string picture;  // the preview's picture, the cover's medium copy; may be empty
  int pictureWidth = 0;
  int pictureHeight = 0;
};

// The script that starts the Responsive page's viewer, in js/. Its name changes whenever its text
// does: a gallery made by an earlier version keeps the viewer files it has (a user's own are never
// replaced), so a page written anew names a script that is placed beside the old one.
inline constexpr std::string_view kViewerScriptName = "lumetry-gallery-2.js";

// What the Responsive page needs beyond PageText.
struct ResponsivePage {
  std::string language = "en";  // the page's language (BCP 47), e.g. "en" or "fr"
  std::string fallbackTitle;    // the document title when the title holds no text
  std::vector<PagePhoto> photos;
  AlbumNavigation navigation;  // a trail above and album tiles before the photos, when not empty
  int slideshowSeconds = 4;    // how long the viewer's slideshow shows each photo, at least 1
  // Where the viewer's js/ and css/ folders are, from the page: "" beside it, "../../" for an
  // album two folders below the top of a tree that keeps them there.
  std::string viewerBase = {};
  // With an address, the head carries a canonical link and Open Graph and Twitter card tags.
  PublishedPage published = {};
};

// The Responsive page: HTML5 in UTF-8, the thumbnails in justified rows as wide as the screen,
// each in its photo's shape and about `text.smallWidth` * 2 / 5 pixels high on a wide screen (a
// quarter of a narrow one's width), laid out by the stylesheet alone from the sizes the page
// gives, so that nothing moves while they load. Each is linked to its medium copy and opened in
// PhotoSwipe where scripts run, at the address index.html#PhotoId(name). Light and dark colours,
// and no motion for those who ask for none.
std::string WriteResponsivePage(const PageText& text, const ResponsivePage& page);

// The id of a photo's link on the Responsive page, which the address names to open the viewer
// on it: its name as EncodeNameForLink writes it, with blanks and commas encoded too
// ("my%20photo.jpg"), as a browser keeps it in the address. It never holds a character that
// ends an attribute or starts markup, and two names never share one.
std::string PhotoId(std::string_view name);

// The text a thumbnail's alt gives for a photo: its name without the extension, as valid UTF-8
// (a byte that is not is shown as U+FFFD), control characters as blanks, and escaped for an
// attribute.
std::string AltTextFor(std::string_view name);

// Picks the writer by exact, case-sensitive template name; any other name, the empty one
// included, gives the Simple page. The Responsive page is written by WriteResponsivePage, which
// needs the copies' sizes; here it gives the Simple page.
std::string WritePage(std::string_view templateName, const PageText& text,
                      std::span<const std::string> names, bool runEnabled = true,
                      const AlbumNavigation& navigation = {}, const PhotoCaptions& captions = {});

// A file name as it goes into href and src: the bytes that would end the attribute, start
// markup, break the relative link or make it a script link (" ' < > & # ? % : ` and control
// bytes) are percent-encoded, and so are bytes of 0x80 and above: the page declares no
// character set, so a browser may read the name's UTF-8 bytes as another encoding, while a
// percent-encoded byte reaches the file system unchanged. A backslash and a blank at either end
// are encoded too: browsers read the one as a slash and drop the other. Blanks inside the name
// and other ASCII stay as they are.
std::string EncodeNameForLink(std::string_view name);

}  // namespace lumetry::page
