// How the form shows a run's outcome: the texts of its links and the progress bar's position.
#pragma once

#include <string>
#include <string_view>

namespace lumetry {

// Display form of a link's text: a text longer than 37 bytes becomes "..." and its last 37
// bytes (never starting inside a multi-byte character).
std::string ShortenLinkText(std::string_view text);

// The View link's text for the page at `pagePath`.
std::string ViewLinkText(std::string_view pagePath);

// The Edit link's text: the editor's name, then the page's path, separator runs collapsed.
std::string EditLinkText(std::string_view editorName, std::string_view pagePath);

// The progress bar position after `done` of `total` photos: the whole part of done/total*100.
int ProgressPosition(int done, int total);

}  // namespace lumetry
