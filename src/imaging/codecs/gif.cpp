// GIF through giflib: the first frame, drawn on the logical screen, transparent pixels white.
// A file that ends inside the first frame is refused; frames after the first are never read,
// so damage there does not matter.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "imaging/codecs/codec.h"
#include "imaging/decode_watch.h"
#include "imaging/memory_reader.h"
#include "imaging/pixels/pixels.h"

namespace lumetry::imaging {
namespace {

int ReadFromMemory(GifFileType* gif, GifByteType* out, int length) {
  if (length <= 0) return 0;
  auto* input = static_cast<MemoryReader*>(gif->UserData);
  return static_cast<int>(input->Read(out, static_cast<std::size_t>(length)));
}

// One open decoder; closing reports an error code that we have no use for at that point.
class GifFile {
 public:
  explicit GifFile(GifFileType* gif) : gif_(gif) {}
  ~GifFile() {
    if (gif_) {
      int error = 0;
      DGifCloseFile(gif_, &error);
    }
  }
  GifFile(GifFile&& other) noexcept : gif_(std::exchange(other.gif_, nullptr)) {}
  GifFile& operator=(GifFile&&) = delete;
  GifFile(const GifFile&) = delete;
  GifFile& operator=(const GifFile&) = delete;
  GifFileType* get() const { return gif_; }

 private:
  GifFileType* gif_;
};

Error GifError(int code) {
  switch (code) {
    case D_GIF_ERR_READ_FAILED:
    case D_GIF_ERR_EOF_TOO_SOON:
      return DecodeError("the file ends early (truncated GIF)");
    case D_GIF_ERR_NOT_ENOUGH_MEM:
      return TooMuchMemoryError();
    case D_GIF_ERR_NOT_GIF_FILE:
      return DecodeError("this is not a GIF file");
    default: {
      const char* text = GifErrorString(code);
      return DecodeError(std::string("GIF data is corrupt: ") + (text ? text : "unknown error"));
    }
  }
}

bool Sniff(std::span<const std::uint8_t> head) {
  return head.size() >= 6 &&
         (std::memcmp(head.data(), "GIF87a", 6) == 0 || std::memcmp(head.data(), "GIF89a", 6) == 0);
}

// Extension blocks (comments, application data, graphics control) a file may hold before its
// first picture. Writers put a handful there; tens of thousands of them is a file made to keep
// us reading, not a picture.
constexpr int kMaxBlocksBeforePicture = 10'000;

// Reads the records before the first picture, up to and including its descriptor. Gives the
// transparent colour index that a graphics control block before it names, if any.
Result<int> ReadToFirstFrame(GifFileType* gif, DecodeWatch& watch) {
  int transparent = NO_TRANSPARENT_COLOR;
  for (int blocks = 0;; ++blocks) {
    if (blocks > kMaxBlocksBeforePicture) {
      return DecodeError("too many blocks before the first picture (over " +
                         GroupedCount(kMaxBlocksBeforePicture) + "): not a real picture");
    }
    if (blocks % 256 == 0 && watch.Stop()) return watch.Why();
    GifRecordType record;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return GifError(gif->Error);
    if (record == TERMINATE_RECORD_TYPE) return DecodeError("the GIF file holds no picture");
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return GifError(gif->Error);
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        GraphicsControlBlock control;
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
          transparent = control.TransparentColor;
        }
      }
      while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return GifError(gif->Error);
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return GifError(gif->Error);
    return transparent;
  }
}

// Draws the first frame's rows on the logical screen `image`, which shows white where the frame
// leaves it uncovered; transparent pixels are left as they are.
Status DrawFrame(GifFileType* gif, const ColorMapObject& map, int transparent, Image& image,
                 DecodeWatch& watch) {
  const GifImageDesc& frame = gif->Image;
  std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
  // Rows of an interlaced frame arrive in four passes: every 8th from 0, every 8th from 4,
  // every 4th from 2, every 2nd from 1.
  static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  const int passes = frame.Interlace ? 4 : 1;
  int rowsRead = 0;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = frame.Interlace ? kStart[pass] : 0, step = frame.Interlace ? kStep[pass] : 1;
    for (int fy = start; fy < frame.Height; fy += step) {
      if (rowsRead++ % kRowsPerStopCheck == 0 && watch.Stop()) return watch.Why();
      if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) return GifError(gif->Error);
      const long y = static_cast<long>(frame.Top) + fy;
      if (y < 0 || y >= image.height) continue;
      std::uint8_t* out = image.row(static_cast<int>(y));
      for (int fx = 0; fx < frame.Width; ++fx) {
        const long x = static_cast<long>(frame.Left) + fx;
        if (x < 0 || x >= image.width) continue;
        const int index = line[fx];
        if (index == transparent) continue;
        std::uint8_t* pixel = out + x * 3;
        if (index >= map.ColorCount) {  // an index past the table shows black
          pixel[0] = pixel[1] = pixel[2] = 0;
          continue;
        }
        const GifColorType& colour = map.Colors[index];
        pixel[0] = colour.Red;
        pixel[1] = colour.Green;
        pixel[2] = colour.Blue;
      }
    }
  }
  return {};
}

Result<Image> Decode(std::span<const std::uint8_t> data, const LoadOptions& options) {
  DecodeWatch watch(options);
  MemoryReader input(data);
  int openError = 0;
  GifFile file(DGifOpen(&input, ReadFromMemory, &openError));
  GifFileType* gif = file.get();
  if (!gif) return GifError(openError);

  const int width = gif->SWidth, height = gif->SHeight;
  if (auto fits = CheckPixelBudget(width > 0 ? width : 0, height > 0 ? height : 0, 3, options);
      !fits) {
    return fits.error();
  }
  watch.SetPixels(std::uint64_t(std::max(width, 0)) * std::uint64_t(std::max(height, 0)));
  const auto transparent = ReadToFirstFrame(gif, watch);
  if (!transparent) return transparent.error();

  const GifImageDesc& frame = gif->Image;
  const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  if (!map || !map->Colors || map->ColorCount <= 0) {
    return DecodeError("GIF data is corrupt: the picture has no colour table");
  }
  if (frame.Width <= 0 || frame.Height <= 0) return DecodeError("the picture has no pixels");
  // A frame far larger than its screen is a decompression bomb: refuse it rather than spend
  // the time decoding rows that are cut away.
  if (auto fits = CheckPixelBudget(frame.Width, frame.Height, 3, options); !fits) {
    return fits.error();
  }

  // Pixels outside the first frame, and transparent ones, show the white page behind.
  Image image = NewImage(width, height, 3);
  std::fill(image.pixels.begin(), image.pixels.end(), std::uint8_t{255});
  if (Status drawn = DrawFrame(gif, *map, *transparent, image, watch); !drawn) {
    return drawn.error();
  }

  bool greyTable = true;
  for (int i = 0; i < map->ColorCount; ++i) {
    const GifColorType& c = map->Colors[i];
    if (c.Red != c.Green || c.Red != c.Blue) greyTable = false;
  }
  if (greyTable) RgbToGrey(image);
  return image;
}

}  // namespace

const Codec kGifCodec = {CodecId::kGif, "GIF", Sniff, Decode};

}  // namespace lumetry::imaging
