#include "gallery/viewer.h"

#include <array>
#include <cerrno>

#include "base/files.h"
#include "base/system_calls.h"
#include "base/text.h"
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
  static const std::string style = [] {
    std::string text(kViewerStyle.begin(), kViewerStyle.end());
    const std::string from = "url(../images/";
    const std::string to = "url(images/";
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
    return text;
  }();
  return style;
}

// True when the folder `name` of the gallery in `directory` is a real folder, made now if missing,
// which `made` then notes.
Status ReadyFolder(const std::string& directory, const std::string& name,
                   std::vector<std::string>& made) {
  if (Status refused = StaysInside(directory, name, "viewer files"); !refused) return refused;
  const std::string folder = directory + kSeparator + name;
  if (sys::MakeFolder(folder) == 0) {
    made.push_back(folder);
  } else if (errno != EEXIST) {
    return Error{folder, "cannot make the folder", ErrnoText(errno)};
  }
  // Made just now by someone else, as anything: looked at once more.
  return StaysInside(directory, name, "viewer files");
}

}  // namespace

std::vector<ViewerFile> ViewerFilesFor(std::string_view templateName) {
  const page::TemplateInfo& info = page::FindTemplate(templateName);
  if (info.responsive) {
    return {
        {"js/photoswipe.umd.min.js", kSwipeCore},
        {"js/photoswipe-lightbox.umd.min.js", kSwipeLightbox},
        {"js/lumetry-gallery.js", kSwipeStart},
        {"css/photoswipe.css", kSwipeStyle},
    };
  }
  if (!info.lightBox2) return {};
  const std::string scripts = info.libraryInSubdirectories ? "js/" : "";
  const std::string styles = info.libraryInSubdirectories ? "css/" : "";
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

ViewerOutcome PlaceViewerFiles(const std::string& directory, std::string_view templateName) {
  ViewerOutcome outcome;
  std::vector<std::string> made;
  for (const ViewerFile& file : ViewerFilesFor(templateName)) {
    // Problems name the file as the report lists the viewer's files: inside the gallery.
    auto problem = [&](Error error) {
      error.path = file.path;
      outcome.problems.push_back(std::move(error));
    };
    const std::string path = directory + kSeparator + file.path;
    if (PathExists(path)) continue;
    if (const auto slash = file.path.find('/'); slash != std::string::npos) {
      if (Status ready = ReadyFolder(directory, file.path.substr(0, slash), made); !ready) {
        problem(ready.error());
        continue;
      }
    }
    auto written = WriteNewFile(path, file.bytes);
    if (!written) {
      problem(written.error());
    } else if (*written == WriteOutcome::kWritten) {
      outcome.added.push_back(file.path);
    }
  }
  // A folder made for files none of which could be written goes again.
  for (const std::string& folder : made) sys::RemoveFolder(folder);
  return outcome;
}

}  // namespace lumetry
