// Small text helpers shared by the scan, the run and the page writers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumetry {

// The separator the programs put between names in a path. Windows also takes '\', which paths
// from the user hold there: kSeparators names every character that separates.
inline constexpr char kSeparator = '/';
#ifdef _WIN32
inline constexpr std::string_view kSeparators = "/\\";
#else
inline constexpr std::string_view kSeparators = "/";
#endif

inline bool IsSeparator(char c) { return kSeparators.find(c) != std::string_view::npos; }

// The last name in `path`: what follows its last separator, or all of it.
inline std::string_view LastName(std::string_view path) {
  const std::size_t separator = path.find_last_of(kSeparators);
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// Collapses every run of separators into one, so "a//b///c" becomes "a/b/c". On Windows '\'
// separates too and becomes '/', so "C:\\photos\\" and "C:/photos/" are the same path there;
// the two separators that open a network path ("\\server\share") stay two.
std::string CollapseSeparatorRuns(std::string_view path);

// True for a path that names its place whatever the current folder: "/photos", and on Windows
// also "C:\\photos", "C:/photos" and "\\\\server\\share".
inline bool IsAbsolutePath(std::string_view path) {
  if (!path.empty() && IsSeparator(path[0])) return true;
#ifdef _WIN32
  return path.size() >= 3 && path[1] == ':' && IsSeparator(path[2]) &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
#else
  return false;
#endif
}

// Removes blanks, tabs, CR, LF, VT and FF at both ends.
std::string_view TrimWhitespace(std::string_view text);

// Lower-cases the ASCII letters; other bytes stay as they are.
inline char ToLowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ToLowerAscii(std::string_view text);

// Turns every LF into CR LF, leaving an LF that already follows a CR alone.
void AppendWithCrLf(std::string& out, std::string_view text);

// Turns every CR LF into LF, for output to a terminal.
std::string CrLfToLf(std::string_view text);

// Appends `byte` as two upper-case hexadecimal digits ("1B"), as percent-encoding, escapes and
// byte dumps in messages all write it.
void AppendHexByte(std::string& out, unsigned char byte);

// The value of a hexadecimal digit of either case, or -1 for any other character: for reading
// percent-encoding and escapes back.
int HexDigitValue(char c);

// The length of the well-formed UTF-8 sequence at the start of `text`, 1 to 4 bytes, or 0 where
// it starts with none (an empty text, a stray continuation byte, a sequence cut short, an
// overlong form, a surrogate or a code point beyond U+10FFFF).
std::size_t Utf8SequenceLength(std::string_view text);

// True when the whole of `text` is well-formed UTF-8, as Utf8SequenceLength takes it.
bool IsValidUtf8(std::string_view text);

// Appends the UTF-8 bytes of the code point `code` (at most U+10FFFF, no surrogate).
void AppendUtf8(std::string& out, std::uint32_t code);

// Appends `text` with & < > " and ' written as references, so that it reads as text in HTML or
// XML, inside an element or a quoted attribute.
void AppendMarkupEscaped(std::string& out, std::string_view text);

// `text` with its control characters shown rather than obeyed, for a file name (or a message
// holding one) on its way to a terminal or into the report: a name is the folder owner's text,
// and ESC, BEL, CR or LF in it must not retitle the terminal, clear the screen or split a line.
// C0 controls and DEL become \r, \n, \t or \xHH; C1 controls, U+0080 to U+009F (C2 80 to
// C2 9F in UTF-8), become \u0080 to \u009F. Everything else, other UTF-8 included, is kept.
std::string VisibleText(std::string_view text);

// The language a locale name speaks, as a page's lang attribute takes it: "fr" for
// "fr_CH.UTF-8" or "fr-CH"; "en" for "C", "POSIX", an empty name or anything that is not one.
std::string LanguageOfLocale(std::string_view locale);

}  // namespace lumetry
