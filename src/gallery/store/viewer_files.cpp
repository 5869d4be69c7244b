/*
 * Lists the files a page's viewer needs, each as a path within the gallery and a view of its
 * bytes. ViewerFilesFor looks up the template and picks one of two sets, or none. The bytes are
 * not copied: the views point at embedded data, at constants, or at a stylesheet built once and
 * kept.
 */
#include "gallery/store/viewer_files.h"

#include <string>

#include "page/page_writer.h"

namespace lumetry {

// Embedded at build time from third_party/lightbox2 (cmake/Embed.cmake).
extern const std::span<const std::uint8_t> kViewerScript;
extern const std::span<const std::uint8_t> kViewerStyle;
extern const std::span<const std::uint8_t> kViewerClose;
extern const std::span<const std::uint8_t> kViewerLoading;
extern const std::span<const std::uint8_t> kViewerNext;
extern const std::span<const std::uint8_t> kViewerPrevious;
// From third_party/photoswipe, and our own script that starts it.
extern const std::span<const std::uint8_t> kSwipeCore;
extern const std::span<const std::uint8_t> kSwipeLightbox;
extern const std::span<const std::uint8_t> kSwipeStyle;
extern const std::span<const std::uint8_t> kSwipeStart;

namespace {

// The result only borrows the text, so whatever is passed must outlive it; the constants and the
// static string here do.
std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

constexpr std::string_view kPrototypeStandIn =
    "/* The gallery's viewer, lightbox.js, needs no separate library: this file stands in for\n"
    "   prototype.js, which the page still names, so that its request does not fail. */\n";
constexpr std::string_view kScriptaculousStandIn =
    "/* The gallery's viewer, lightbox.js, needs no separate library: this file stands in for\n"
    "   scriptaculous.js, which the page still names, so that its request does not fail. */\n";

// The stylesheet names its pictures as ../images/, seen from css/. Beside the page that would
// lead out of the gallery folder, so that copy of the stylesheet names them as images/.
const std::string& StyleBesideThePage() {
  // Built on the first call and kept until the program ends, since the list of files holds a view
  // into it.
  static const std::string style = [] {
    std::string text(kViewerStyle.begin(), kViewerStyle.end());
    const std::string from = "url(../images/";
    const std::string to = "url(images/";
    // The search goes on after the text just put in. For example, url(../images/close.png) becomes
    // url(images/close.png), and other addresses stay as they are.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
    return text;
  }();
  return style;
}

}  // namespace

std::vector<ViewerFile> ViewerFilesFor(std::string_view templateName) {
  const page::TemplateInfo& info = page::FindTemplate(templateName);
  // This is asked first, so a responsive template gets this set even if lightBox2 is also set.
  if (info.responsive) {
    return {
        {"js/photoswipe.umd.min.js", kSwipeCore},
        {"js/photoswipe-lightbox.umd.min.js", kSwipeLightbox},
        {"js/" + std::string(page::kViewerScriptName), kSwipeStart},
        {"css/photoswipe.css", kSwipeStyle},
    };
  }
  // A template with neither viewer needs no files, and the list is empty.
  if (!info.lightBox2) return {};
  const std::string scripts = info.libraryInSubdirectories ? "js/" : "";
  const std::string styles = info.libraryInSubdirectories ? "css/" : "";
  // The stylesheet must fit its place: under css/ it is used as embedded, beside the page it is
  // the rewritten one. Both lead to the same images/ folder, which is why the pictures' paths
  // below do not change with the layout.
  const std::span<const std::uint8_t> style =
      info.libraryInSubdirectories ? kViewerStyle : Bytes(StyleBesideThePage());
  return {
      {scripts + "prototype.js", Bytes(kPrototypeStandIn)},
      {scripts + "scriptaculous.js", Bytes(kScriptaculousStandIn)},
      {scripts + "lightbox.js", kViewerScript},
      {styles + "lightbox.css", style},
      {"images/close.png", kViewerClose},
      {"images/loading.gif", kViewerLoading},
      {"images/next.png", kViewerNext},
      {"images/prev.png", kViewerPrevious},
  };
}

}  // namespace lumetry
