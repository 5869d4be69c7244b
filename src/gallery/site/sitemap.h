// The addresses of a gallery published at a known address (the base-url setting): each page's,
// for its link preview, and the site map that lists them all for search engines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace lumetry {

// The absolute address of `link`, a link relative to the top of a site published at `baseUrl`
// and encoded as the pages encode links (page::LinkForPath): blanks are encoded too, which an
// address outside a page may not hold.
std::string AbsoluteAddress(std::string_view baseUrl, std::string_view link);

// The address of page `page` (1 for index.html) of the album at `albumPath` (relative to the
// top, "" for the top) of a site published at `baseUrl`: its folder's for the first page.
std::string PageAddress(std::string_view baseUrl, std::string_view albumPath, int page);

// Writes the site map (kSitemapName) of the site in `folder`, listing `addresses`, where it
// says something else; with no addresses, removes the one an earlier run wrote. A file of that
// name that is not ours is left as it is, and named in `problems`.
void KeepSitemap(const std::string& folder, const std::vector<std::string>& addresses,
                 std::vector<Error>& problems);

}  // namespace lumetry
