// Text helpers with rules a user can see: how names with control characters are shown.
#include "base/text.h"

#include <gtest/gtest.h>

namespace lumetry {
namespace {

TEST(VisibleText, ShowsControlCharactersInsteadOfSendingThem) {
  struct Case {
    std::string text;
    std::string shown;
  };
  for (const Case& c : {
           Case{"plain name.jpg", "plain name.jpg"},
           Case{"evil\x1B]0;pwned\x07\x1B[2J.jpg", "evil\\x1B]0;pwned\\x07\\x1B[2J.jpg"},
           Case{"two\r\nlines\t.jpg", "two\\r\\nlines\\t.jpg"},
           Case{std::string("nul\0del\x7F", 8), "nul\\x00del\\x7F"},
           // C1 controls in UTF-8 (here CSI, U+009B) drive some terminals as ESC [ does.
           Case{"c1\xC2\x9B"
                "2J",
                "c1\\u009B2J"},
           // Other UTF-8 stays as it is, the C2 lead byte of a printable character included.
           Case{"caf\xC3\xA9 \xC2\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xC2\xA9 \xE2\x82\xAC"},
           Case{"cut\xC2", "cut\xC2"},
       }) {
    EXPECT_EQ(VisibleText(c.text), c.shown);
  }
}

// UTF-8 as RFC 3629 has it: what a settings file, a photo's text and a page take for text.
TEST(Text, Utf8IsWellFormedOnlyAsRfc3629HasIt) {
  struct Case {
    std::string text;
    std::size_t first;  // the length of the sequence it starts with, 0 for none
    bool valid;
  };
  for (const Case& c : {
           Case{"", 0, true},
           Case{"a", 1, true},
           Case{"\xC3\xA9t\xC3\xA9", 2, true},
           Case{"\xE2\x82\xAC", 3, true},
           Case{"\xEF\xBF\xBF", 3, true},
           Case{"\xF0\x9F\x8C\x85 sunrise", 4, true},
           Case{"\xF4\x8F\xBF\xBF", 4, true},   // U+10FFFF, the last there is
           Case{"caf\xE9", 1, false},           // Latin-1
           Case{"\x80", 0, false},              // a continuation byte alone
           Case{"\xC3", 0, false},              // cut short
           Case{"\xE2\x82", 0, false},          // cut short
           Case{"\xC0\xAF", 0, false},          // overlong '/'
           Case{"\xC1\xBF", 0, false},          // overlong
           Case{"\xE0\x9F\xBF", 0, false},      // overlong
           Case{"\xF0\x8F\xBF\xBF", 0, false},  // overlong
           Case{"\xED\xA0\x80", 0, false},      // a surrogate
           Case{"\xED\x9F\xBF", 3, true},       // U+D7FF, just below them
           Case{"\xF4\x90\x80\x80", 0, false},  // beyond U+10FFFF
           Case{"\xF5\x80\x80\x80", 0, false},
           Case{"\xFF", 0, false},
           Case{"ok\xC3\xA9\xC3", 1, false},  // cut short at the end
       }) {
    EXPECT_EQ(Utf8SequenceLength(c.text), c.first) << VisibleText(c.text);
    EXPECT_EQ(IsValidUtf8(c.text), c.valid) << VisibleText(c.text);
  }
}

TEST(Text, LanguageOfLocaleKeepsOnlyALanguageName) {
  const std::pair<const char*, const char*> cases[] = {
      {"fr_CH.UTF-8", "fr"}, {"de-AT", "de"}, {"pt_BR@euro", "pt"},     {"C", "en"},
      {"POSIX", "en"},       {"", "en"},      {"x\" onload=\"y", "en"}, {"EN_gb", "en"}};
  for (const auto& [locale, language] : cases)
    EXPECT_EQ(LanguageOfLocale(locale), language) << locale;
}

}  // namespace
}  // namespace lumetry
