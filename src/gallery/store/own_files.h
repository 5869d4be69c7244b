// The names of the files a gallery keeps for itself in its folder, each hidden (a leading dot)
// and never taken for a photo (IsOwnFileName, scan.h). Beside them the folder holds the settings
// file, which people edit (kSettingsFileName, settings_file.h), and, while a file is written,
// its temporary file (base/files.h).
#pragma once

#include <string_view>

namespace lumetry {

// The record of the copies the gallery made (copy_record.h), and the name a record that could
// not be trusted is kept under.
inline constexpr std::string_view kCopyRecordName = ".lumetry-copies.tsv";
inline constexpr std::string_view kSetAsideRecordName = ".lumetry-copies-set-aside.tsv";
// In a site built apart from the photos of a folder tree, the albums its last run made, so that
// a later run knows which of the site's folders are albums whose photo folder is gone.
inline constexpr std::string_view kAlbumListName = ".lumetry-albums.txt";
// What the gallery's photos say of themselves (titles, captions, dates), by each photo's stamp,
// so that a run reads again only the photos that changed.
inline constexpr std::string_view kPhotoTextsName = ".lumetry-texts.tsv";
// The file through which a run holds the gallery's lock (FileLock): one run that writes at a
// time, and none beside a dry run that reads the record.
inline constexpr std::string_view kGalleryLockName = ".lumetry-lock";

// The site map a gallery published at a known address keeps at its top, for search engines.
inline constexpr std::string_view kSitemapName = "sitemap.xml";

}  // namespace lumetry
