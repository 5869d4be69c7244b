// The photos themselves beside the pages of a site built apart from them, for the pages that
// link each photo (the LightBox2 "print" link).
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "gallery/settings/prepared_run.h"
#include "gallery/store/copy_record.h"

namespace lumetry {

// Whether the run places each photo beside its page (PlaceOriginals).
bool PlacesOriginals(const PreparedRun& run);

// Whether the regular file at `path` holds the photo whose bytes hash to `photoHash`, or one the
// record made copies of under `name`: as the original a site built apart holds beside its page
// does, a link to the photo or a copy of it.
bool HoldsPhoto(const std::string& path, const CopyRecord* record, const std::string& name,
                const std::string* photoHash);

// In a site built apart, removes the originals an earlier run placed beside the page for photos
// whose copies --prune removes: a photo taken out of the tree is no longer published. A file of
// that name that holds some other photo is somebody else's, and stays.
void RemovePlacedOriginals(const std::string& folder, const std::vector<CopyEntry>& orphans,
                           std::vector<Error>& problems);

// A site built apart from the photos, whose page links each photo itself (the LightBox2
// "print" link), gets each photo beside the page: a hard link to it where the file system
// allows, else a copy. A file already there of that name is left as it is.
// `record` is the gallery's, where the run read one: what it placed
// before is known by it. Problems go into `problems`.
void PlaceOriginals(const PreparedRun& run, const CopyRecord* record, std::vector<Error>& problems);

}  // namespace lumetry
