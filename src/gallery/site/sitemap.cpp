/*
 * Makes absolute addresses for a published gallery and keeps its site map file in step with them.
 * PageAddress builds a link and passes it through AbsoluteAddress; KeepSitemap takes finished
 * addresses and only escapes them for XML. The mark it writes on the second line is what lets a
 * later run replace or remove the file.
 */
#include "gallery/site/sitemap.h"

#include "base/files.h"
#include "base/system_calls.h"
#include "base/text.h"
#include "gallery/settings/gallery_settings.h"
#include "gallery/store/copy_record.h"
#include "gallery/store/own_files.h"
#include "page/page_writer.h"

namespace lumetry {
namespace {

// What a site map of ours says after its first line, so that a later run knows it for one.
constexpr std::string_view kSitemapMark = "<!-- Site map produced with Lumetry -->";

// Whether the file at `path` is a site map we wrote: it says so near its start.
bool IsOurSitemap(const std::string& path) {
  // The XML line takes 39 bytes and the mark the next 39, so 200 bytes reach past it; text added
  // before the mark must keep it within them. A file that cannot be read counts as not ours.
  auto start = ReadRegularFileStart(path, 200, "site map");
  if (!start) return false;
  const std::string_view text(reinterpret_cast<const char*>(start->data()), start->size());
  return text.find(kSitemapMark) != std::string_view::npos;
}

}  // namespace

std::string AbsoluteAddress(std::string_view baseUrl, std::string_view link) {
  std::string address = BaseUrlFolder(baseUrl);
  for (const char c : link) {
    // Only blanks change: a "%" stays, so "a%23b c" becomes "a%23b%20c" and nothing is encoded
    // twice.
    if (c == ' ') {
      address += "%20";
    } else {
      address += c;
    }
  }
  return address;
}

std::string PageAddress(std::string_view baseUrl, std::string_view albumPath, int page) {
  // For the top album's first page the link stays empty, and the address is the base folder
  // itself.
  std::string link = albumPath.empty() ? "" : page::LinkForPath(albumPath) + "/";
  if (page > 1) link += page::PageFileName(page);
  return AbsoluteAddress(baseUrl, link);
}

void KeepSitemap(const std::string& folder, const std::vector<std::string>& addresses,
                 std::vector<Error>& problems) {
  const std::string path = folder + kSeparator + std::string(kSitemapName);
  const bool there = PathExists(path);
  if (there && !IsOurSitemap(path)) {
    // With nothing to list, somebody else's file is in nobody's way and goes unmentioned.
    if (!addresses.empty()) {
      problems.push_back(Error{path, "not written",
                               "a file of that name is there and is not ours; it is left as it "
                               "is"});
    }
    return;
  }
  if (addresses.empty()) {
    if (there) sys::RemoveFile(path);
    return;
  }
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  text += std::string(kSitemapMark) + "\n";
  text += "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
  for (const std::string& address : addresses) {
    text += "<url><loc>";
    AppendMarkupEscaped(text, address);
    text += "</loc></url>\n";
  }
  text += "</urlset>\n";
  // An unchanged map is not written again.
  if (FileHolds(path, text)) return;
  if (Status written = ReplaceFile(path, text); !written) problems.push_back(written.error());
}

}  // namespace lumetry
