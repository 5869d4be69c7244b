// PNG through libpng's classic API.
//
// What counts as damage: a CRC error in a critical chunk (IHDR, PLTE, IDAT) or a broken zlib
// stream refuses the file, because the pixels can no longer be trusted. A CRC error in an
// ancillary chunk (text, time, ...) only drops that chunk, as libpng does by default. Damage
// found after the last row was read (a cut IEND, a bad checksum at the very end) is ignored:
// every pixel arrived, so the picture is whole. Other benign complaints stay warnings.
//
// libpng reports errors by longjmp. Each step that can fail runs in one small C-style function
// (ReadHeaderSteps, ReadRowsSteps, ReadEndSteps) whose only locals are trivial, so no C++
// destructor is ever skipped; the C++ code around them owns the memory.
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "imaging/codecs/codec.h"
#include "imaging/decode_watch.h"
#include "imaging/memory_reader.h"
#include "imaging/pixels/pixels.h"

namespace lumetry::imaging {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr char kTruncated[] = "the file ends early (truncated PNG)";

// Handed to libpng as its error and input pointer; everything in it is trivially destructible,
// so a longjmp may cross the frames that hold it.
struct PngJob {
  std::jmp_buf back{};
  char text[200] = {};
  MemoryReader input;
  DecodeWatch* watch = nullptr;
  bool stopped = false;  // the watch ended the decode
};

[[noreturn]] void JumpOnPngError(png_structp png, png_const_charp message) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::snprintf(job->text, sizeof job->text, "%s", message ? message : "unknown error");
  std::longjmp(job->back, 1);
}

void IgnorePngWarning(png_structp, png_const_charp) {}

// libpng sizes some chunk buffers from the chunk's length field before reading it, past its own
// chunk limit (a zTXt claiming 2 GB in a 400-byte file was allocated in full). No buffer libpng
// needs is larger than a row at its 1,000,000-pixel width limit (8 MB), so refuse anything
// bigger; libpng then reports or skips the chunk instead.
constexpr png_alloc_size_t kLargestLibpngBuffer = png_alloc_size_t{64} << 20;

png_voidp AllocateCapped(png_structp, png_alloc_size_t size) {
  return size > kLargestLibpngBuffer ? nullptr : std::malloc(size);
}

void FreeCapped(png_structp, png_voidp pointer) { std::free(pointer); }

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (job->input.Read(out, length) != length) png_error(png, kTruncated);
}

// The read struct and its info struct, destroyed together.
class PngRead {
 public:
  explicit PngRead(PngJob* job) {
    png_ = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, job, JumpOnPngError, IgnorePngWarning,
                                    nullptr, AllocateCapped, FreeCapped);
    if (png_) info_ = png_create_info_struct(png_);
  }
  ~PngRead() {
    if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
  }
  PngRead(PngRead&& other) noexcept
      : png_(std::exchange(other.png_, nullptr)), info_(std::exchange(other.info_, nullptr)) {}
  PngRead& operator=(PngRead&&) = delete;
  PngRead(const PngRead&) = delete;
  PngRead& operator=(const PngRead&) = delete;

  bool ok() const { return png_ && info_; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// What the header says, after the transforms we ask for.
struct PngHeader {
  png_uint_32 width;
  png_uint_32 height;
  int channels;  // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
  int passes;
  bool greyPalette;
};

int ReadHeaderSteps(PngJob* job, png_structp png, png_infop info, PngHeader* header) {
  if (setjmp(job->back)) return 1;
  png_set_read_fn(png, job, ReadFromMemory);
  // Chunks bigger than this (a text or profile chunk claiming gigabytes) are refused instead of
  // being allocated.
  png_set_chunk_malloc_max(png, 16u << 20);
  png_read_info(png, info);
  const int colourType = png_get_color_type(png, info);
  header->greyPalette = false;
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    png_colorp palette;
    int count = 0;
    if (png_get_PLTE(png, info, &palette, &count) && count > 0) {
      int grey = 1;
      for (int i = 0; i < count; ++i) {
        if (palette[i].red != palette[i].green || palette[i].red != palette[i].blue) grey = 0;
      }
      header->greyPalette = grey != 0;
    }
  }
  png_set_expand(png);  // palette to RGB, low bit depths to 8, tRNS to an alpha channel
  png_set_scale_16(png);
  header->passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  header->width = png_get_image_width(png, info);
  header->height = png_get_image_height(png, info);
  header->channels = png_get_channels(png, info);
  if (png_get_bit_depth(png, info) != 8 ||
      png_get_rowbytes(png, info) != static_cast<png_size_t>(header->width) * header->channels) {
    png_error(png, "unexpected sample layout");
  }
  return 0;
}

int ReadRowsSteps(PngJob* job, png_structp png, png_bytepp rows, png_uint_32 height, int passes) {
  if (setjmp(job->back)) return 1;
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; y += kRowsPerStopCheck) {
      if (job->watch->Stop()) {
        job->stopped = true;
        return 1;
      }
      const png_uint_32 count = height - y < kRowsPerStopCheck ? height - y : kRowsPerStopCheck;
      png_read_rows(png, rows + y, nullptr, count);
    }
  }
  return 0;
}

int ReadEndSteps(PngJob* job, png_structp png, png_infop info) {
  if (setjmp(job->back)) return 1;
  png_read_end(png, info);
  return 0;
}

// libpng's words, turned into the user's.
Error PngError(const char* text) {
  std::string cause = text;
  if (cause == kTruncated) return DecodeError(cause);
  if (cause.find("CRC") != std::string::npos) return DecodeError("PNG data is corrupt: CRC error");
  if (cause.find("Out of memory") != std::string::npos ||
      cause.find("out of memory") != std::string::npos) {
    return TooMuchMemoryError();
  }
  if (cause.find("Not enough image data") != std::string::npos ||
      cause.find("Read Error") != std::string::npos) {
    return DecodeError(kTruncated);
  }
  return DecodeError("PNG data is corrupt: " + cause);
}

bool Sniff(std::span<const std::uint8_t> head) {
  return head.size() >= 8 && std::memcmp(head.data(), kSignature, 8) == 0;
}

// What walking the chunks found: their number and the compressed picture data's size.
struct ChunkCensus {
  std::uint64_t chunks = 0;
  std::uint64_t idatBytes = 0;
  // From IHDR: the size of the data the compressed stream unpacks to, filter bytes included.
  double rawBytes = 0;
  std::uint32_t width = 0, height = 0;
};

// Walks the chunks by their lengths up to IEND (or where the file or a length stops making
// sense: libpng then says what is wrong). Reads 12 bytes a chunk, so it is cheap even for a file
// whose chunks libpng would take seconds over.
ChunkCensus TakeChunkCensus(std::span<const std::uint8_t> data) {
  ChunkCensus census;
  MemoryReader input(data);
  input.Skip(sizeof kSignature);
  for (;;) {
    const auto length = input.ReadU32(ByteOrder::kBigEndian);
    char type[4];
    if (!length || *length > 0x7FFFFFFFu || input.Read(type, 4) != 4) break;
    ++census.chunks;
    if (std::memcmp(type, "IEND", 4) == 0) break;
    if (std::memcmp(type, "IDAT", 4) == 0) census.idatBytes += *length;
    if (std::memcmp(type, "IHDR", 4) == 0 && *length >= 13) {
      std::uint8_t ihdr[13];
      input.Read(ihdr, sizeof ihdr);
      census.width =
          static_cast<std::uint32_t>(ihdr[0]) << 24 | ihdr[1] << 16 | ihdr[2] << 8 | ihdr[3];
      census.height =
          static_cast<std::uint32_t>(ihdr[4]) << 24 | ihdr[5] << 16 | ihdr[6] << 8 | ihdr[7];
      static constexpr int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
      const int channels = ihdr[9] < 7 ? kChannels[ihdr[9]] : 0;
      const double rowBytes = std::ceil(static_cast<double>(census.width) * channels * ihdr[8] / 8);
      census.rawBytes = census.height * (rowBytes + 1);
      input.Skip(*length - sizeof ihdr);
    } else if (input.Skip(*length) != *length) {
      break;
    }
    if (input.Skip(4) != 4) break;  // CRC
  }
  return census;
}

// Chunks and compressed bytes against what the picture could need. Encoders split the data
// into IDAT chunks of 8 KB or more (libpng's default) and write a dozen other chunks at most,
// and deflate grows data it cannot shrink by a fraction of a percent. A file of a million tiny
// chunks, or of far more compressed data than the picture can hold, costs libpng seconds per
// file and is no photo: allow 4,096 chunks plus one per KB of raw picture, and twice the raw
// size plus 1 MB of compressed data.
Status CheckChunks(const ChunkCensus& census) {
  const std::string size = std::to_string(census.width) + " x " + std::to_string(census.height);
  if (census.chunks > 4096 + census.rawBytes / 1024) {
    return DecodeError("the PNG is split into too many chunks (" + GroupedCount(census.chunks) +
                       " for a " + size + " picture): not a real picture");
  }
  if (census.idatBytes > 2 * census.rawBytes + (1 << 20)) {
    return DecodeError("the PNG holds far more compressed data (" + GroupedCount(census.idatBytes) +
                       " bytes) than a " + size + " picture needs: not a real picture");
  }
  return {};
}

Result<Image> Decode(std::span<const std::uint8_t> data, const LoadOptions& options) {
  if (Status sane = CheckChunks(TakeChunkCensus(data)); !sane) return sane.error();
  DecodeWatch watch(options);
  PngJob job{.input = MemoryReader(data), .watch = &watch};
  PngRead read(&job);
  if (!read.ok()) throw std::bad_alloc();

  PngHeader header{};
  if (ReadHeaderSteps(&job, read.png(), read.info(), &header) != 0) return PngError(job.text);
  if (auto fits = CheckPixelBudget(header.width, header.height, header.channels, options); !fits) {
    return fits.error();
  }
  watch.SetPixels(std::uint64_t{header.width} * header.height);

  Image image =
      NewImage(static_cast<int>(header.width), static_cast<int>(header.height), header.channels);
  std::vector<png_bytep> rows(header.height);
  for (png_uint_32 y = 0; y < header.height; ++y) rows[y] = image.row(static_cast<int>(y));
  if (ReadRowsSteps(&job, read.png(), rows.data(), header.height, header.passes) != 0) {
    if (job.stopped) return watch.Why();
    return PngError(job.text);
  }
  (void)ReadEndSteps(&job, read.png(), read.info());  // damage past the last row is ignored

  png_structp png = read.png();
  png_infop info = read.info();
  png_uint_32 xDensity = 0, yDensity = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &xDensity, &yDensity, &unit) && unit == PNG_RESOLUTION_METER &&
      xDensity > 0) {
    image.dotsPerInch = static_cast<int>(xDensity * 0.0254 + 0.5);
  }
  png_charp profileName;
  int compression;
  png_bytep profile;
  png_uint_32 profileSize = 0;
  if (png_get_iCCP(png, info, &profileName, &compression, &profile, &profileSize) &&
      profileSize > 0) {
    image.iccProfile.assign(profile, profile + profileSize);
  }

  if (header.channels == 2 || header.channels == 4) {
    const int colours = header.channels - 1;
    CompositeOverWhite(image.pixels.data(), image.pixels.data(),
                       static_cast<std::size_t>(image.width) * image.height, colours);
    image.channels = colours;
    image.pixels.resize(image.rowBytes() * image.height);
  }
  if (header.greyPalette) RgbToGrey(image);
  return image;
}

}  // namespace

const Codec kPngCodec = {CodecId::kPng, "PNG", Sniff, Decode};

}  // namespace lumetry::imaging
