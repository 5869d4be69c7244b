// A read position over a file held in memory. The codec libraries that pull their input through
// callbacks (libpng, libtiff, giflib, OpenJPEG, libmng) and our own small parsers (EXIF, the
// JPEG 2000 size marker) all read through it, so the bounds arithmetic that hostile files aim
// at exists once. Internal to the image layer.
//
// Every operation is checked against the buffer: the position never leaves 0..size(), counts of
// any size are clamped to what remains or refused, and no sum is formed that could wrap. It is
// trivially destructible, so it may sit in the structs that libpng's setjmp steps share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace lumetry::imaging {

enum class ByteOrder { kLittleEndian, kBigEndian };

enum class SeekOrigin { kStart, kCurrent, kEnd };

class MemoryReader {
 public:
  explicit MemoryReader(std::span<const std::uint8_t> data) : data_(data) {}

  std::span<const std::uint8_t> data() const { return data_; }
  std::size_t size() const { return data_.size(); }
  std::size_t tell() const { return position_; }
  std::size_t remaining() const { return data_.size() - position_; }

  // Copies up to `count` bytes to `out` and moves past them. Returns how many were copied:
  // fewer than `count` only when the end was reached.
  std::size_t Read(void* out, std::size_t count) {
    const std::size_t n = std::min(count, remaining());
    if (n > 0) std::memcpy(out, data_.data() + position_, n);
    position_ += n;
    return n;
  }

  // Moves forward by up to `count` bytes, stopping at the end; returns how far it moved.
  std::uint64_t Skip(std::uint64_t count) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, remaining()));
    position_ += n;
    return n;
  }

  // Moves to `offset` bytes from `origin`. A target before the start or past the end is
  // refused: the position stays where it was and the result is false. The end itself is a
  // valid position, from which reads return nothing.
  bool Seek(std::int64_t offset, SeekOrigin origin = SeekOrigin::kStart) {
    const std::size_t base = origin == SeekOrigin::kStart     ? 0
                             : origin == SeekOrigin::kCurrent ? position_
                                                              : data_.size();
    // Compared with what lies on either side of `base`, never added to it, so that no offset
    // (INT64_MIN included) can wrap.
    if (offset < 0) {
      if (static_cast<std::uint64_t>(-(offset + 1)) >= base) return false;
      position_ = base - static_cast<std::size_t>(-(offset + 1)) - 1;
      return true;
    }
    if (static_cast<std::uint64_t>(offset) > data_.size() - base) return false;
    position_ = base + static_cast<std::size_t>(offset);
    return true;
  }

  // Reads an unsigned 16- or 32-bit number in the given byte order. When fewer bytes remain,
  // gives nothing and leaves the position alone.
  std::optional<std::uint16_t> ReadU16(ByteOrder order) {
    std::uint8_t b[2];
    if (remaining() < sizeof b) return std::nullopt;
    Read(b, sizeof b);
    return static_cast<std::uint16_t>(order == ByteOrder::kBigEndian ? b[0] << 8 | b[1]
                                                                     : b[1] << 8 | b[0]);
  }
  std::optional<std::uint32_t> ReadU32(ByteOrder order) {
    std::uint8_t b[4];
    if (remaining() < sizeof b) return std::nullopt;
    Read(b, sizeof b);
    if (order == ByteOrder::kLittleEndian) std::reverse(std::begin(b), std::end(b));
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t position_ = 0;
};

}  // namespace lumetry::imaging
