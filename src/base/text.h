// Small text helpers shared by the scan, the run and the page writers.
#pragma once

#include <string>
#include <string_view>

namespace lumetry {

// The platform's path separator.
inline constexpr char kSeparator = '/';

// Collapses every run of separators into one, so "a//b///c" becomes "a/b/c".
std::string CollapseSeparatorRuns(std::string_view path);

// Removes blanks, tabs, CR, LF, VT and FF at both ends.
std::string_view TrimWhitespace(std::string_view text);

// Lower-cases the ASCII letters; other bytes stay as they are.
std::string ToLowerAscii(std::string_view text);

// Turns every LF into CR LF, leaving an LF that already follows a CR alone.
void AppendWithCrLf(std::string& out, std::string_view text);

// Turns every CR LF into LF, for output to a terminal.
std::string CrLfToLf(std::string_view text);

}  // namespace lumetry
