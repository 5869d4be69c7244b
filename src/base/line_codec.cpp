/*
 * Escapes the fields of a tab-parted line, undoes the escapes and cuts a line into fields. A
 * reader has to split first and unescape each field afterwards, since an unescaped field may
 * itself hold a tab.
 */
#include "base/line_codec.h"

#include <algorithm>

#include "base/text.h"

namespace lumetry {
namespace {

bool NeedsEscape(char c) {
  // Plain char may be signed: without the cast, UTF-8 bytes from 0x80 up would count as below
  // 0x20.
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F || c == '%';
}

}  // namespace

void AppendEscapedField(std::string& out, std::string_view field) {
  if (std::none_of(field.begin(), field.end(), NeedsEscape)) {  // as most fields are
    out += field;
    return;
  }
  for (const char c : field) {
    if (NeedsEscape(c)) {
      out += '%';
      AppendHexByte(out, static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
}

std::optional<std::string> UnescapedField(std::string_view field) {
  std::size_t escape = field.find('%');
  if (escape == std::string_view::npos) return std::string(field);
  std::string out(field.substr(0, escape));
  for (std::size_t i = escape; i < field.size(); ++i) {
    if (field[i] != '%') {
      out += field[i];
      continue;
    }
    // Both digits have to lie inside the field: "a%4" (size 3, '%' at 1) fails, "a%41" passes.
    if (i + 2 >= field.size()) return std::nullopt;
    const int high = HexDigitValue(field[i + 1]);
    const int low = HexDigitValue(field[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// The views point into the text behind `line`, which has to outlive them. An empty line gives one
// empty field.
void SplitFields(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  for (;;) {
    const std::size_t separator = line.find(kFieldSeparator);
    fields.push_back(line.substr(0, separator));
    if (separator == std::string_view::npos) return;
    line.remove_prefix(separator + 1);
  }
}

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  SplitFields(line, fields);
  return fields;
}

}  // namespace lumetry
