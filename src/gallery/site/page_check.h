// A look over a written page, so that a gallery that would show a broken picture, a dead link or
// a thumbnail of the wrong size says so in the report instead of on the viewer's screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace lumetry {

// Checks `page`, the text of the page in `folder` (separator runs collapsed):
// - every src and href that names a file by a relative link leads to a file in the folder;
//   links with a scheme (https:, mailto:), to another site (//host) or within the page (#top)
//   are not files of the gallery and are left alone; an album's page may link up to `levelsUp`
//   folders above its own, to the albums it is in;
// - every <img> has alt, width and height, and width and height are the picture's own;
// - no id is used twice.
// Markup inside <script>, <style> and comments is not looked at. Returns one problem per fault,
// each naming the page as its path, in the order the page has them.
std::vector<Error> CheckPage(const std::string& folder, std::string_view page, int levelsUp = 0,
                             std::string_view pageName = "index.html");

}  // namespace lumetry
