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

TEST(Text, LanguageOfLocaleKeepsOnlyALanguageName) {
  const std::pair<const char*, const char*> cases[] = {
      {"fr_CH.UTF-8", "fr"}, {"de-AT", "de"}, {"pt_BR@euro", "pt"},     {"C", "en"},
      {"POSIX", "en"},       {"", "en"},      {"x\" onload=\"y", "en"}, {"EN_gb", "en"}};
  for (const auto& [locale, language] : cases)
    EXPECT_EQ(LanguageOfLocale(locale), language) << locale;
}

}  // namespace
}  // namespace lumetry
