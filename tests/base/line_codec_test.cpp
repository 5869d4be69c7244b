// The line format of the files a gallery keeps for itself: fields of any bytes, escaped so that
// a line stays one line of readable text, and numbers read strictly.
#include "base/line_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace lumetry {
namespace {

using namespace std::string_literals;

TEST(LineCodec, AFieldOfAnyBytesComesBackAsWritten) {
  struct Case {
    std::string field;
    std::string written;
  };
  for (const Case& c : {
           Case{"", ""},
           Case{"plain name.jpg", "plain name.jpg"},
           Case{"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"},
           // The percent-encoding of the record of copies, as records on disk hold it.
           Case{"100%25.jpg", "100%2525.jpg"},
           Case{"tab\there", "tab%09here"},
           Case{"line\nend\r.jpg", "line%0Aend%0D.jpg"},
           Case{"nul\0esc\x1B del\x7F"s, "nul%00esc%1B del%7F"},
           Case{"back\\slash %", "back\\slash %25"},
       }) {
    std::string written;
    AppendEscapedField(written, c.field);
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(UnescapedField(written), c.field) << c.written;
  }
}

TEST(LineCodec, AFieldThatIsNotWrittenSoIsRefusedAndOldControlBytesAreTaken) {
  for (const char* written : {"%", "a%4", "%zz", "b%g1", "%%41"}) {
    EXPECT_FALSE(UnescapedField(written)) << written;
  }
  EXPECT_EQ(UnescapedField("%0a%7e"), "\n~");  // either case
  // A control character an earlier version wrote as it was (in a name of the record).
  EXPECT_EQ(UnescapedField("esc\x1B[2J"), "esc\x1B[2J");
}

TEST(LineCodec, FieldsJoinIntoALineAndSplitBack) {
  std::string text = "before\n";
  LineJoiner(text)
      .Field("a\tb")
      .Field("")
      .Number(-5)
      .Number(std::numeric_limits<std::int64_t>::max())
      .Field("%")
      .End();
  EXPECT_EQ(text, "before\na%09b\t\t-5\t9223372036854775807\t%25\n");
  const std::string_view line = std::string_view(text).substr(7, text.size() - 8);
  EXPECT_EQ(SplitFields(line),
            (std::vector<std::string_view>{"a%09b", "", "-5", "9223372036854775807", "%25"}));
  EXPECT_EQ(SplitFields(""), (std::vector<std::string_view>{""}));
  EXPECT_EQ(SplitFields("\t"), (std::vector<std::string_view>{"", ""}));
}

TEST(LineCodec, NumbersAreDigitsThatFit) {
  EXPECT_EQ(ParseNumber<int>("12"), 12);
  EXPECT_EQ(ParseNumber<std::int64_t>("-9223372036854775808"),
            std::numeric_limits<std::int64_t>::min());
  for (const char* field :
       {"", "+1", " 1", "1 ", "1x", "0x10", "1.5", "-", "9223372036854775808"}) {
    EXPECT_FALSE(ParseNumber<std::int64_t>(field)) << field;
  }
  EXPECT_FALSE(ParseNumber<int>("2147483648"));
  EXPECT_FALSE(ParseNumber<std::size_t>("-1"));
}

}  // namespace
}  // namespace lumetry
