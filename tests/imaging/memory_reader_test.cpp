// The one bounds-checked reader every codec's input goes through: reads, skips and seeks that
// reach past either end of the buffer, and counts large enough to wrap a careless sum.
#include "imaging/memory_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace lumetry::imaging {
namespace {

// Added to any position above zero, this count wraps round to a small number: 3 plus it is 2,
// which a check of the form position + count <= size would accept.
constexpr std::uint64_t kHugeCount = std::numeric_limits<std::uint64_t>::max();
// This value has no positive counterpart in 64 bits, so a seek that negates its offset to compare
// distances would overflow on it.
constexpr std::int64_t kMostNegative = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMostPositive = std::numeric_limits<std::int64_t>::max();

enum class Op { kRead, kSkip, kSeekStart, kSeekCurrent, kSeekEnd };

// One call on a reader over the ten bytes 0..9: what it returns (a count, or 1/0 for a seek
// that was done or refused) and where the reader stands after it.
struct Step {
  Op op;
  std::int64_t offset = 0;  // seeks
  std::uint64_t count = 0;  // reads and skips
  // A seek's bool is stored as 1 or 0, so one field serves every operation.
  std::uint64_t returns = 0;
  // Checked after refused seeks too, where it must equal the position of the step before: a
  // refusal moves nothing.
  std::size_t position = 0;
};

struct Case {
  std::string_view name;
  // The steps share one reader, so each starts where the one before it stopped; reordering or
  // removing a step changes what the later ones should give.
  std::vector<Step> steps;
};

class MemoryReaderSteps : public ::testing::TestWithParam<Case> {};

TEST_P(MemoryReaderSteps, StaysInsideTheBuffer) {
  const std::array<std::uint8_t, 10> bytes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  MemoryReader reader(bytes);
  for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
    const Step& step = GetParam().steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    // Reading moves the position, so the place the bytes should have come from has to be noted
    // before the call.
    const std::size_t before = reader.tell();
    std::uint64_t returned = 0;
    // Larger than the buffer, filled with a mark: a read must never write past what it returns.
    std::array<std::uint8_t, 16> out;
    // The mark lies outside the values 0..9, so an untouched byte can't be mistaken for a copied
    // one.
    out.fill(0xEE);
    switch (step.op) {
      case Op::kRead: {
        // A count above 16 becomes the largest size_t instead of being cast, because a narrower
        // size_t would cut it down to some other number. The array still has room, as the reader
        // holds only ten bytes to give.
        const std::size_t count = step.count > out.size() ? std::numeric_limits<std::size_t>::max()
                                                          : static_cast<std::size_t>(step.count);
        returned = reader.Read(out.data(), count);
        // All 16 bytes are compared, not just those returned. A read of 5 from position 8 returns
        // 2, so out starts with 8 and 9 and the other 14 bytes must still hold the mark.
        for (std::size_t k = 0; k < out.size(); ++k) {
          EXPECT_EQ(out[k], k < returned ? bytes[before + k] : 0xEE) << "byte " << k;
        }
        break;
      }
      case Op::kSkip:
        returned = reader.Skip(step.count);
        break;
      case Op::kSeekStart:
        returned = reader.Seek(step.offset, SeekOrigin::kStart);
        break;
      case Op::kSeekCurrent:
        returned = reader.Seek(step.offset, SeekOrigin::kCurrent);
        break;
      case Op::kSeekEnd:
        returned = reader.Seek(step.offset, SeekOrigin::kEnd);
        break;
    }
    EXPECT_EQ(returned, step.returns);
    EXPECT_EQ(reader.tell(), step.position);
    EXPECT_EQ(reader.remaining(), bytes.size() - step.position);
  }
}

// In skip_that_would_wrap, 5 + (kHugeCount - 2) wraps to 2, so a plain sum would move the reader
// backwards; the skip must return the 5 bytes left and stop at 10. The refused seeks miss by one
// as well as by the extremes: -11 from the end is -1, and 8 from position 3 is 11.
INSTANTIATE_TEST_SUITE_P(
    Bounds, MemoryReaderSteps,
    ::testing::Values(
        Case{"reads_in_order",
             {{Op::kRead, 0, 4, 4, 4}, {Op::kRead, 0, 0, 0, 4}, {Op::kRead, 0, 6, 6, 10}}},
        Case{"read_past_the_end_stops_there",
             {{Op::kSeekStart, 8, 0, 1, 8}, {Op::kRead, 0, 5, 2, 10}, {Op::kRead, 0, 1, 0, 10}}},
        Case{"read_of_a_huge_count", {{Op::kSkip, 0, 3, 3, 3}, {Op::kRead, 0, kHugeCount, 7, 10}}},
        Case{"skip_stops_at_the_end",
             {{Op::kSkip, 0, 3, 3, 3}, {Op::kSkip, 0, 8, 7, 10}, {Op::kSkip, 0, 1, 0, 10}}},
        Case{"skip_that_would_wrap",
             {{Op::kSeekStart, 5, 0, 1, 5}, {Op::kSkip, 0, kHugeCount - 2, 5, 10}}},
        Case{"seek_before_the_start_is_refused",
             {{Op::kSeekStart, 4, 0, 1, 4},
              {Op::kSeekStart, -1, 0, 0, 4},
              {Op::kSeekCurrent, -5, 0, 0, 4},
              {Op::kSeekEnd, -11, 0, 0, 4},
              {Op::kSeekCurrent, kMostNegative, 0, 0, 4},
              {Op::kSeekEnd, kMostNegative, 0, 0, 4},
              {Op::kSeekCurrent, -4, 0, 1, 0}}},
        Case{"seek_past_the_end_is_refused",
             {{Op::kSeekStart, 3, 0, 1, 3},
              {Op::kSeekStart, 11, 0, 0, 3},
              {Op::kSeekCurrent, 8, 0, 0, 3},
              {Op::kSeekEnd, 1, 0, 0, 3},
              {Op::kSeekStart, kMostPositive, 0, 0, 3},
              {Op::kSeekCurrent, kMostPositive, 0, 0, 3},
              {Op::kSeekEnd, kMostPositive, 0, 0, 3}}},
        Case{"either_end_is_a_valid_position",
             {{Op::kSeekCurrent, 7, 0, 1, 7},
              {Op::kSeekEnd, 0, 0, 1, 10},
              {Op::kRead, 0, 1, 0, 10},
              {Op::kSeekEnd, -10, 0, 1, 0},
              {Op::kSeekStart, 10, 0, 1, 10},
              {Op::kSeekCurrent, -3, 0, 1, 7},
              {Op::kRead, 0, 9, 3, 10}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MemoryReader, ReadsNumbersInEitherOrderOrNothingNearTheEnd) {
  const std::array<std::uint8_t, 7> bytes = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE};
  MemoryReader reader(bytes);
  EXPECT_EQ(reader.ReadU16(ByteOrder::kBigEndian), 0x1234);
  EXPECT_EQ(reader.ReadU16(ByteOrder::kLittleEndian), 0x7856);
  EXPECT_EQ(reader.ReadU32(ByteOrder::kBigEndian), std::nullopt);  // three bytes left
  // The refused four-byte read must not use up the three bytes it found, or the next read couldn't
  // take 9A BC from position 4.
  EXPECT_EQ(reader.tell(), 4u);
  EXPECT_EQ(reader.ReadU16(ByteOrder::kLittleEndian), 0xBC9A);
  EXPECT_EQ(reader.ReadU16(ByteOrder::kBigEndian), std::nullopt);
  EXPECT_EQ(reader.tell(), 6u);

  // With no origin given, the offset counts from the start. Position 1 begins the four bytes at
  // 34, and the second seek is needed because the first number leaves the reader at 5.
  ASSERT_TRUE(reader.Seek(1));
  EXPECT_EQ(reader.ReadU32(ByteOrder::kBigEndian), 0x3456789Au);
  ASSERT_TRUE(reader.Seek(1));
  EXPECT_EQ(reader.ReadU32(ByteOrder::kLittleEndian), 0x9A785634u);
}

// Start and end are both position 0 here, so a seek to the end succeeds with nothing to read,
// while one byte before it is refused.
TEST(MemoryReader, AnEmptyBufferGivesNothing) {
  MemoryReader reader({});
  std::uint8_t out = 0xEE;
  EXPECT_EQ(reader.Read(&out, 1), 0u);
  EXPECT_EQ(out, 0xEE);
  EXPECT_EQ(reader.Skip(kHugeCount), 0u);
  EXPECT_TRUE(reader.Seek(0, SeekOrigin::kEnd));
  EXPECT_FALSE(reader.Seek(-1, SeekOrigin::kEnd));
  EXPECT_EQ(reader.ReadU16(ByteOrder::kBigEndian), std::nullopt);
  EXPECT_EQ(reader.tell(), 0u);
}

}  // namespace
}  // namespace lumetry::imaging
