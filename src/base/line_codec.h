// The line format of the files a gallery keeps for itself (the record of copies, the texts kept
// between runs, a site's list of albums): one entry a line, ended by LF, its fields parted by
// tabs. A field may hold any byte. Those that would break a line or a field, '%' itself and the
// other control characters are written as '%' and two upper-case hexadecimal digits ("%09" for
// a tab, "%25" for '%'); every other byte, UTF-8 included, stays as it is, so that the files
// read as text.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

namespace lumetry {

inline constexpr char kFieldSeparator = '\t';

// Appends `field` with its escapes.
void AppendEscapedField(std::string& out, std::string_view field);

// `field` as it was before AppendEscapedField. Nothing where a '%' is not followed by two
// hexadecimal digits (of either case). Any other byte is taken as it is, as files of earlier
// versions wrote control characters other than tabs and line ends unescaped.
std::optional<std::string> UnescapedField(std::string_view field);

// The fields of `line` (without its line end), as written: the escapes are still in them.
// `fields` is cleared first, so that a reader of many lines can use one vector for all.
void SplitFields(std::string_view line, std::vector<std::string_view>& fields);
std::vector<std::string_view> SplitFields(std::string_view line);

// Joins fields into one line, at the end of `out`: each with its escapes, tabs between them.
// End() adds the line end.
class LineJoiner {
 public:
  explicit LineJoiner(std::string& out) : out_(out) {}

  LineJoiner& Field(std::string_view field) {
    Separate();
    AppendEscapedField(out_, field);
    return *this;
  }

  // A number in decimal digits, a minus sign first where it is below 0.
  template <typename Integer>
  requires std::is_integral_v<Integer> LineJoiner& Number(Integer number) {
    Separate();
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, number);
    out_.append(digits, written.ptr);
    return *this;
  }

  void End() { out_ += '\n'; }

 private:
  void Separate() {
    if (!first_) out_ += kFieldSeparator;
    first_ = false;
  }

  std::string& out_;
  bool first_ = true;
};

// The number a field of decimal digits holds, a minus sign first at most: nothing for an empty
// field, any other character, or a number `Integer` cannot hold.
template <typename Integer>
requires std::is_integral_v<Integer> std::optional<Integer> ParseNumber(std::string_view field) {
  Integer number{};
  const char* end = field.data() + field.size();
  const auto [stop, error] = std::from_chars(field.data(), end, number);
  if (field.empty() || error != std::errc{} || stop != end) return std::nullopt;
  return number;
}

}  // namespace lumetry
