// TIFF through libtiff: the first page, with every compression libtiff was built with, turned
// upright by its Orientation tag. libtiff's RGBA reader does the colour work (palette, 16 bits,
// YCbCr, CMYK, bilevel, planar layouts); we ask it for the rows as stored and turn them
// ourselves, because it only flips and cannot transpose (orientations 5 to 8).
// Warnings (unknown tags, odd but readable fields) are ignored; any error refuses the file.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "imaging/codecs/codec.h"
#include "imaging/decode_watch.h"
#include "imaging/memory_reader.h"
#include "imaging/pixels/orientation.h"
#include "imaging/pixels/pixels.h"

namespace lumetry::imaging {
namespace {

struct TiffSource {
  MemoryReader input;
  char error[256];  // the first error libtiff reported on this handle
};

tmsize_t ReadProc(thandle_t handle, void* out, tmsize_t length) {
  if (length <= 0) return 0;
  return static_cast<tmsize_t>(
      static_cast<TiffSource*>(handle)->input.Read(out, static_cast<std::size_t>(length)));
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  MemoryReader& input = static_cast<TiffSource*>(handle)->input;
  const SeekOrigin origin = whence == SEEK_CUR   ? SeekOrigin::kCurrent
                            : whence == SEEK_END ? SeekOrigin::kEnd
                                                 : SeekOrigin::kStart;
  // libtiff passes offsets unsigned; like its own file procedures, read them as signed, so that
  // a step back stays one. A position outside the file is refused rather than kept, which is
  // all libtiff can ask of a mapped file: it reads strips and directories through the mapping.
  if (!input.Seek(static_cast<std::int64_t>(offset), origin)) return static_cast<toff_t>(-1);
  return input.tell();
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<TiffSource*>(handle)->input.size(); }

int MapProc(thandle_t handle, void** base, toff_t* size) {
  const MemoryReader& input = static_cast<TiffSource*>(handle)->input;
  // libtiff only reads a mapping opened "r".
  *base = const_cast<std::uint8_t*>(input.data().data());
  *size = input.size();
  return 1;
}
void UnmapProc(thandle_t, void*, toff_t) {}

int KeepFirstError(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* source = static_cast<TiffSource*>(user);
  if (source->error[0] == '\0') std::vsnprintf(source->error, sizeof source->error, format, args);
  return 1;
}

int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffClose {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffClose>;

struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// TIFFRGBAImageBegin/End around one page.
class RgbaReader {
 public:
  RgbaReader() = default;
  ~RgbaReader() {
    if (begun_) TIFFRGBAImageEnd(&image_);
  }
  RgbaReader(const RgbaReader&) = delete;
  RgbaReader& operator=(const RgbaReader&) = delete;
  bool Begin(TIFF* tif, char (&message)[1024]) {
    begun_ = TIFFRGBAImageBegin(&image_, tif, 0, message) != 0;
    return begun_;
  }
  TIFFRGBAImage& get() { return image_; }

 private:
  TIFFRGBAImage image_{};
  bool begun_ = false;
};

Error TiffError(const char* text) {
  const std::string cause = text[0] ? text : "the picture data cannot be read";
  for (const char* early : {"Read error", "Cannot read", "end of file", "EOF", "past end"}) {
    if (cause.find(early) != std::string::npos) {
      return DecodeError("the file ends early (truncated TIFF): " + cause);
    }
  }
  return DecodeError("TIFF data is corrupt: " + cause);
}

bool Sniff(std::span<const std::uint8_t> head) {
  if (head.size() < 4) return false;
  const bool little = head[0] == 'I' && head[1] == 'I', big = head[0] == 'M' && head[1] == 'M';
  if (!little && !big) return false;
  const int version = little ? head[2] | head[3] << 8 : head[2] << 8 | head[3];
  return version == 42 || version == 43;  // classic TIFF and BigTIFF
}

// Each strip or tile costs libtiff a seek, a read and a codec set-up of its own, so a picture cut
// into millions of them takes seconds to minutes whatever its size. Real files use strips of
// 8 KB or more, or tiles of 256 x 256 (the format asks for multiples of 16); even one row per
// strip, as some scanners write, stays below this for any picture the memory budget allows
// (a million rows would mean a picture under 270 pixels wide).
constexpr std::uint64_t kMaxStripsOrTiles = 1'000'000;

// Only the first directory is read: libtiff opens it alone, and nothing here asks for the
// number of directories or moves to another, so a long or looping chain of them is never
// walked.
Status CheckLayout(TIFF* tif) {
  const bool tiled = TIFFIsTiled(tif);
  const std::uint64_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  if (count > kMaxStripsOrTiles) {
    return DecodeError(std::string("the TIFF is cut into too many ") +
                       (tiled ? "tiles" : "strips") + " (" + GroupedCount(count) +
                       "): not a real picture");
  }
  return {};
}

// Opens the first page with our error handler and allocation cap on this handle alone.
Result<TiffPtr> OpenTiff(TiffSource& source, const LoadOptions& options) {
  std::unique_ptr<TIFFOpenOptions, OptionsFree> openOptions(TIFFOpenOptionsAlloc());
  if (!openOptions) throw std::bad_alloc();
  TIFFOpenOptionsSetErrorHandlerExtR(openOptions.get(), KeepFirstError, &source);
  TIFFOpenOptionsSetWarningHandlerExtR(openOptions.get(), IgnoreWarning, nullptr);
  // Caps any single buffer libtiff makes (a strip, a tile, a tag array) so that a lying header
  // cannot make it allocate gigabytes.
  const std::uint64_t cap = std::clamp<std::uint64_t>(options.maxDecodedBytes, 16u << 20, 1u << 30);
  TIFFOpenOptionsSetMaxSingleMemAlloc(openOptions.get(), static_cast<tmsize_t>(cap));

  TiffPtr tif(TIFFClientOpenExt("memory", "r", &source, ReadProc, WriteProc, SeekProc, CloseProc,
                                SizeProc, MapProc, UnmapProc, openOptions.get()));
  if (!tif) return TiffError(source.error);
  source.error[0] = '\0';  // complaints libtiff recovered from while opening do not count
  return tif;
}

// Fills `raster` (width x height ABGR words, rows as stored) through libtiff's RGBA reader, in
// batches of whole strips or tiles, so a strip is never decoded twice and the watch is asked
// between batches.
Status ReadRaster(TIFF* tif, TIFFRGBAImage& rgba, std::uint32_t width, std::uint32_t height,
                  std::vector<std::uint32_t>& raster, const TiffSource& source,
                  DecodeWatch& watch) {
  std::uint32_t unit = 0;
  if (TIFFIsTiled(tif)) {
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
  }
  unit = std::clamp<std::uint32_t>(unit, 1, height);
  const std::uint32_t batch = unit * ((kRowsPerStopCheck + unit - 1) / unit);
  for (std::uint32_t row = 0; row < height; row += batch) {
    if (watch.Stop()) return watch.Why();
    rgba.row_offset = static_cast<int>(row);
    rgba.col_offset = 0;
    const std::uint32_t rows = std::min(batch, height - row);
    if (!TIFFRGBAImageGet(&rgba, raster.data() + static_cast<std::size_t>(row) * width, width,
                          rows)) {
      return TiffError(source.error);
    }
  }
  if (source.error[0]) return TiffError(source.error);  // a strip that failed but was skipped
  return {};
}

// The raster holds premultiplied alpha, so over white each sample gains 255 - alpha.
Image RasterOverWhite(const std::vector<std::uint32_t>& raster, int width, int height) {
  Image image = NewImage(width, height, 3);
  std::uint8_t* out = image.pixels.data();
  for (const std::uint32_t abgr : raster) {
    const unsigned gap = 255u - TIFFGetA(abgr);
    out[0] = static_cast<std::uint8_t>(std::min(255u, TIFFGetR(abgr) + gap));
    out[1] = static_cast<std::uint8_t>(std::min(255u, TIFFGetG(abgr) + gap));
    out[2] = static_cast<std::uint8_t>(std::min(255u, TIFFGetB(abgr) + gap));
    out += 3;
  }
  return image;
}

void ReadResolutionAndProfile(TIFF* tif, Image& image) {
  float xResolution = 0;
  std::uint16_t unitOfResolution = RESUNIT_INCH;
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xResolution) && xResolution > 0 &&
      xResolution < 1e6f) {
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unitOfResolution);
    if (unitOfResolution == RESUNIT_INCH) image.dotsPerInch = static_cast<int>(xResolution + 0.5f);
    if (unitOfResolution == RESUNIT_CENTIMETER) {
      image.dotsPerInch = static_cast<int>(xResolution * 2.54f + 0.5f);
    }
  }
  std::uint32_t profileSize = 0;
  void* profile = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &profileSize, &profile) && profile && profileSize > 0) {
    const auto* bytes = static_cast<const std::uint8_t*>(profile);
    image.iccProfile.assign(bytes, bytes + profileSize);
  }
}

Result<Image> Decode(std::span<const std::uint8_t> data, const LoadOptions& options) {
  DecodeWatch watch(options);
  TiffSource source{MemoryReader(data), {}};
  auto opened = OpenTiff(source, options);
  if (!opened) return opened.error();
  const TiffPtr tif = std::move(opened).value();
  if (Status layout = CheckLayout(tif.get()); !layout) return layout.error();

  std::uint32_t width = 0, height = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  if (auto fits = CheckPixelBudget(width, height, 4, options); !fits) return fits.error();
  watch.SetPixels(std::uint64_t{width} * height);

  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif.get(), message)) {
    return DecodeError(std::string("this kind of TIFF cannot be shown: ") + message);
  }
  RgbaReader reader;
  if (!reader.Begin(tif.get(), message)) {
    return source.error[0] ? TiffError(source.error) : TiffError(message);
  }
  TIFFRGBAImage& rgba = reader.get();
  rgba.req_orientation = rgba.orientation;  // rows as stored; Reorient turns them

  std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * height);
  if (Status read = ReadRaster(tif.get(), rgba, width, height, raster, source, watch); !read) {
    return read.error();
  }
  Image image = RasterOverWhite(raster, static_cast<int>(width), static_cast<int>(height));
  raster = {};

  std::uint16_t photometric = 0;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  const bool greyFile =
      photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  if (greyFile || (photometric == PHOTOMETRIC_PALETTE && IsGrey(image))) RgbToGrey(image);
  ReadResolutionAndProfile(tif.get(), image);
  if (rgba.orientation >= 1 && rgba.orientation <= 8) image.orientation = rgba.orientation;
  return Reorient(image, static_cast<Orientation>(rgba.orientation));
}

}  // namespace

const Codec kTiffCodec = {CodecId::kTiff, "TIFF", Sniff, Decode};

}  // namespace lumetry::imaging
