/*
 * Collects the photo names of one folder for a gallery run. ScanSourceDirectory rejects a blank
 * filter before it touches the disk, then reads the folder entry by entry, drops the gallery's own
 * files and keeps the names that MatchesFileFilter accepts. The names are sorted at the end, so
 * the result does not depend on the order in which the file system hands them out.
 */
#include "gallery/scan.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "base/files.h"
#include "base/text.h"
#include "gallery/copy_record.h"
#include "gallery/settings_file.h"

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
      // Lets the last star swallow one more character and tries the rest of the pattern again.
      // With "*a.jpg" against "aa.jpg", the star first takes nothing and "." fails on the second
      // "a"; the star then takes the first "a" and the rest matches.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

bool IsOwnFileName(std::string_view name) {
  return IsTemporaryName(name) || name == kCopyRecordName || name == kSetAsideRecordName ||
         name == kGalleryLockName || name == kSettingsFileName;
}

bool MatchesFileFilter(std::string_view filter, std::string_view name) {
  if (MatchWildcard(filter, name)) return true;
  // Like the classic file-name search, "name.*" also matches "name" with no extension.
  if (filter.size() >= 2 && filter.substr(filter.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    // "IMG*.*" fails on "IMG_1" above for want of a dot, but its stem "IMG*" matches here.
    return MatchWildcard(filter.substr(0, filter.size() - 2), name);
  }
  return false;
}

Result<std::vector<std::string>> ScanSourceDirectory(const std::string& directory,
                                                     const std::string& fileFilter) {
  // Trimming serves this test only; the filter is matched as given, so a leading blank in it must
  // also be in the name.
  if (TrimWhitespace(fileFilter).empty()) {
    return Error{"", "", std::string(kBlankFilterMessage), ErrorKind::kBlankFilter};
  }
  std::unique_ptr<DIR, DirCloser> dir(opendir(directory.c_str()));
  if (!dir) return Error{directory, "cannot read the directory", ErrnoText(errno)};

  std::vector<std::string> names;
  // readdir returns null both at the end and on failure, and only errno tells them apart, so it
  // has to be zero beforehand.
  errno = 0;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || IsOwnFileName(name)) continue;
    if (MatchesFileFilter(fileFilter, name)) names.emplace_back(name);
    errno = 0;
  }
  if (errno != 0) return Error{directory, "cannot read the directory", ErrnoText(errno)};

  // std::string compares through char_traits<char>, which orders bytes as unsigned char.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace lumetry
