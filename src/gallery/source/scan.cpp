#include "gallery/source/scan.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "base/files.h"
#include "base/system_calls.h"
#include "base/text.h"
#include "gallery/copies/renditions.h"
#include "gallery/settings/settings_file.h"
#include "gallery/store/copy_record.h"
#include "gallery/store/own_files.h"
#include "gallery/store/viewer_files.h"

namespace lumetry {
namespace {

// Iterative match with one backtrack point for the last "*": linear in practice, and never
// exponential however many stars the filter holds.
bool MatchWildcard(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || ToLowerAscii(pattern[p]) == ToLowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The folders PlaceViewerFiles makes beside a page (viewer.cpp).
constexpr std::string_view kViewerFolders[] = {"js", "css", "images"};

// index.html, or index-<N>.html for N of 2 or more, written as we write it (no leading zero).
bool IsPageName(std::string_view name) {
  constexpr std::string_view kStart = "index", kEnd = ".html";
  if (!name.starts_with(kStart) || !name.ends_with(kEnd)) return false;
  name = name.substr(kStart.size(), name.size() - kStart.size() - kEnd.size());
  if (name.empty()) return true;
  if (name.size() < 2 || name[0] != '-') return false;
  const std::string_view number = name.substr(1);
  if (number.find_first_not_of("0123456789") != std::string_view::npos) return false;
  return number[0] != '0' && number != "1";
}

// The viewer's files that some template puts beside its page (the two Slideshow layouts).
bool IsViewerFileBesideThePage(std::string_view name) {
  static const std::vector<std::string> beside = [] {
    std::vector<std::string> names;
    for (const page::TemplateInfo& info : page::kTemplates) {
      for (const ViewerFile& file : ViewerFilesFor(info.name)) {
        if (file.path.find('/') == std::string::npos) names.push_back(file.path);
      }
    }
    return names;
  }();
  return std::find(beside.begin(), beside.end(), name) != beside.end();
}

// Whether the entry is a folder or a link to one. Asked only of the names where it matters, so
// that a scan of ten thousand photos does not look at each.
bool IsFolderEntry(const OpenFolder& folder, std::string_view name, FileType type) {
  if (type == FileType::kDirectory) return true;
  if (type != FileType::kLink && type != FileType::kUnknown) return false;
  FileInfo info;
  return folder.StatEntry(std::string(name), true, &info) == 0 && info.directory();
}

}  // namespace

bool IsOwnFileName(std::string_view name) {
  return IsTemporaryName(name) || name == kCopyRecordName || name == kSetAsideRecordName ||
         name == kGalleryLockName || name == kSettingsFileName || name == kAlbumListName ||
         name == kPhotoTextsName || name == kSitemapName;
}

bool IsOwnOutputName(std::string_view name, bool isFolder) {
  // A folder named like a page would stand where the page goes.
  if (IsOwnFileName(name) || IsPageName(name)) return true;
  if (!isFolder) return IsPageName(name) || IsViewerFileBesideThePage(name);
  for (const CopyKind& kind : AllCopyKinds()) {
    if (name == CopyFolder(kind)) return true;
  }
  return std::find(std::begin(kViewerFolders), std::end(kViewerFolders), name) !=
         std::end(kViewerFolders);
}

bool MatchesFileFilter(std::string_view filter, std::string_view name) {
  if (MatchWildcard(filter, name)) return true;
  // Like the classic file-name search, "name.*" also matches "name" with no extension.
  if (filter.size() >= 2 && filter.substr(filter.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    return MatchWildcard(filter.substr(0, filter.size() - 2), name);
  }
  return false;
}

Result<std::vector<std::string>> ScanSourceDirectory(const std::string& directory,
                                                     const std::string& fileFilter) {
  if (TrimWhitespace(fileFilter).empty()) {
    return Error{"", "", std::string(kBlankFilterMessage), ErrorKind::kBlankFilter};
  }
  OpenFolder folder;
  std::vector<std::string> names;
  const auto visit = [&](std::string_view name, FileType type) {
    if (IsOwnFileName(name)) return;
    if (!MatchesFileFilter(fileFilter, name)) return;
    // A broad filter ("*", "*.*") matches our pages and folders too: only for their names is the
    // entry looked at.
    const bool ours = (IsOwnOutputName(name, true) || IsOwnOutputName(name, false)) &&
                      IsOwnOutputName(name, IsFolderEntry(folder, name, type));
    if (!ours) names.emplace_back(name);
  };
  if (int cause = folder.Open(directory, true); cause != 0 || (cause = folder.Visit(visit)) != 0) {
    return Error{directory, "cannot read the directory", ErrnoText(cause)};
  }

  // std::string compares through char_traits<char>, which orders bytes as unsigned char.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace lumetry
