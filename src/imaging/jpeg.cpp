// JPEG decoding over libjpeg's 6b API (libjpeg-turbo).
//
// Warnings: libjpeg warns and carries on when the data ends early (it pads the rest of the
// picture with grey) or when it meets a corrupt marker inside the scan. We keep what decoded:
// a photo cut short by a failed copy or download still shows everything up to the cut, which
// is more use in a gallery than no copy at all. The picture says so in Image::damage, so the
// run's report can name the photo. Only a fatal error (a broken header, an
// unsupported process, a picture over the memory budget) fails the decode.
//
// Every libjpeg call that can fail runs inside one small C-style function below, each with its
// own setjmp. Those functions create no C++ objects with destructors and return a plain code;
// the C++ code around them owns the handle and turns the code into an Error.

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

// jpeglib.h needs size_t and FILE declared before it.
// clang-format off
#include <jpeglib.h>

#include "imaging/jpeg_failure.h"
#include <jerror.h>
// clang-format on

#include "imaging/codec.h"
#include "imaging/colour.h"
#include "imaging/decode_watch.h"
#include "imaging/memory_reader.h"
#include "imaging/orientation.h"
#include "imaging/pixels.h"
#include "imaging/resampler.h"

namespace lumetry::imaging {
namespace {

// More scans than any encoder writes: libjpeg's standard progression has 10 (6 for grey), the
// scan optimisers of other encoders a few dozen at most, and libjpeg-turbo's own fuzz targets
// give up at 500. Each scan passes over every block of the picture, so a file that repeats a
// tiny scan thousands of times costs minutes of CPU in a few hundred kilobytes; 500 keeps a
// wide margin over real files and still cuts that work by an order of magnitude.
constexpr std::uint64_t kMaxScans = 500;

// Counts the scans (SOS markers) up to the end of the picture, walking the markers as libjpeg
// does: segments are skipped by their length, and in the compressed data between them FF00
// stuffing, fill bytes and restart markers are stepped over. A plain memchr pass over the file,
// a few milliseconds even for a large one, done before libjpeg spends anything on it.
std::uint64_t CountScans(std::span<const std::uint8_t> data) {
  std::uint64_t scans = 0;
  std::size_t at = 2;  // after SOI
  while (at + 1 < data.size()) {
    const void* mark = std::memchr(data.data() + at, 0xFF, data.size() - at);
    if (!mark) break;
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - data.data()) + 1;
    while (at < data.size() && data[at] == 0xFF) ++at;  // fill bytes
    if (at >= data.size()) break;
    const std::uint8_t marker = data[at++];
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
    if (marker == 0xD9) break;  // EOI: what follows (an MPO's next picture) is not decoded
    if (marker == 0xDA) ++scans;
    if (at + 2 > data.size()) break;
    at += static_cast<std::size_t>(data[at] << 8 | data[at + 1]);  // the length counts itself
  }
  return scans;
}

// --- Progressive photos decoded at 1/8. There each block of a full-resolution component comes
// out as one pixel, its DC term: the AC scans of the luma, which are most of such a file, are
// Huffman-decoded for nothing. Chroma, subsampled, is scaled by a small IDCT that reads a few
// low AC terms, so its scans stay. libjpeg is handed the headers and the scans it reads; with
// its block smoothing off, which only acts on coefficients it believes missing, the picture is
// the one the whole file gives.

// The position just past the compressed data that starts at `at`: FF00 stuffing, fill bytes and
// restart markers are part of it; any other marker ends it.
std::size_t EndOfEntropyData(std::span<const std::uint8_t> data, std::size_t at) {
  while (at < data.size()) {
    const void* mark = std::memchr(data.data() + at, 0xFF, data.size() - at);
    if (!mark) return data.size();
    std::size_t next =
        static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - data.data());
    std::size_t after = next + 1;
    while (after < data.size() && data[after] == 0xFF) ++after;
    if (after >= data.size()) return data.size();
    const std::uint8_t marker = data[after];
    if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7)) {
      at = after + 1;
      continue;
    }
    return next;
  }
  return data.size();
}

// The stream from `firstScanData`, where libjpeg's header reading stopped (the first scan's
// compressed data), on, without the scans that hold only AC terms of component `luma`. Nothing
// when the file is not laid out as expected: the caller then decodes it whole.
std::optional<std::vector<std::uint8_t>> WithoutLumaAc(std::span<const std::uint8_t> data,
                                                       std::size_t firstScanData, int luma) {
  std::vector<std::uint8_t> kept;
  kept.reserve(data.size() - std::min(firstScanData, data.size()));
  std::size_t at = EndOfEntropyData(data, firstScanData);
  kept.insert(kept.end(), data.begin() + static_cast<std::ptrdiff_t>(firstScanData),
              data.begin() + static_cast<std::ptrdiff_t>(at));
  while (at + 1 < data.size()) {
    if (data[at] != 0xFF) return std::nullopt;
    std::size_t markerAt = at + 1;
    while (markerAt < data.size() && data[markerAt] == 0xFF) ++markerAt;
    if (markerAt >= data.size()) return std::nullopt;
    const std::uint8_t marker = data[markerAt];
    if (marker == 0xD9) {  // EOI
      kept.push_back(0xFF);
      kept.push_back(0xD9);
      return kept;
    }
    // Only what a progressive file holds between its scans is expected here.
    const bool known = marker == 0xDA || marker == 0xC4 || marker == 0xDB || marker == 0xDD ||
                       marker == 0xFE || (marker >= 0xE0 && marker <= 0xEF);
    if (!known || markerAt + 3 > data.size()) return std::nullopt;
    const std::size_t length =
        static_cast<std::size_t>(data[markerAt + 1] << 8 | data[markerAt + 2]);
    const std::size_t segmentEnd = markerAt + 1 + length;
    if (length < 2 || segmentEnd > data.size()) return std::nullopt;
    std::size_t end = segmentEnd;
    bool drop = false;
    if (marker == 0xDA) {
      // Ns, then Ns (component, tables) pairs, then Ss, Se, Ah/Al.
      const std::size_t header = markerAt + 3;
      const int components = data[header];
      if (length != static_cast<std::size_t>(6 + 2 * components)) return std::nullopt;
      const int spectralStart = data[header + 1 + 2 * components];
      drop = components == 1 && data[header + 1] == luma && spectralStart > 0;
      end = EndOfEntropyData(data, segmentEnd);
    }
    if (!drop) {
      kept.push_back(0xFF);
      kept.insert(kept.end(), data.begin() + static_cast<std::ptrdiff_t>(markerAt),
                  data.begin() + static_cast<std::ptrdiff_t>(end));
    }
    at = end;
  }
  return std::nullopt;  // no EOI
}

// A progressive photo is read whole inside jpeg_start_decompress, one scan after another, so
// the watch is also asked from libjpeg's progress hook, which jumps out like an error.
struct ProgressWatch {
  jpeg_progress_mgr mgr;  // first member: libjpeg hands us a pointer to it
  DecodeWatch* watch;
  unsigned calls;
};

// libjpeg calls this once per row of blocks of each scan; a clock read every 8 calls costs
// nothing next to them.
void JumpOnStop(j_common_ptr ci) {
  auto* progress = reinterpret_cast<ProgressWatch*>(ci->progress);
  if (progress->calls++ % 8 != 0 || !progress->watch->Stop()) return;
  auto* failure = reinterpret_cast<JpegFailure*>(ci->err);
  failure->cancelled = true;
  std::longjmp(failure->back, 1);
}

// The decompressor, its error manager, the watch and the ICC buffer libjpeg hands us, owned
// together.
class JpegDecompress {
 public:
  explicit JpegDecompress(const LoadOptions& options) : watch_(options) {
    std::memset(&info_, 0, sizeof info_);
    info_.err = UseJpegFailure(failure_);
    progress_.mgr.progress_monitor = JumpOnStop;
    progress_.watch = &watch_;
  }
  ~JpegDecompress() {
    if (created_) jpeg_destroy_decompress(&info_);
    std::free(icc_);
  }
  JpegDecompress(const JpegDecompress&) = delete;
  JpegDecompress& operator=(const JpegDecompress&) = delete;

  jpeg_decompress_struct info_;
  JpegFailure failure_;
  DecodeWatch watch_;
  ProgressWatch progress_{};
  bool created_ = false;
  JOCTET* icc_ = nullptr;
  unsigned int iccLength_ = 0;
  std::vector<std::uint8_t> scans_;  // what libjpeg reads after the header, when not the file
};

// --- The C-style steps: each returns 0 on success, 1 when libjpeg failed (text in failure_).

int CreateAndReadHeader(JpegDecompress* d, const std::uint8_t* data, std::size_t size,
                        long memoryBudget) {
  if (setjmp(d->failure_.back)) return 1;
  d->created_ = true;  // destroying a never-created struct is harmless: its memory manager is null
  jpeg_create_decompress(&d->info_);
  // Caps libjpeg's own arrays too (a progressive photo keeps all its coefficients in memory).
  d->info_.mem->max_memory_to_use = memoryBudget;
  jpeg_mem_src(&d->info_, data, static_cast<unsigned long>(size));
  jpeg_save_markers(&d->info_, JPEG_APP0 + 1, 0xFFFF);  // EXIF
  jpeg_save_markers(&d->info_, JPEG_APP0 + 2, 0xFFFF);  // ICC profile
  jpeg_read_header(&d->info_, TRUE);
  return 0;
}

int ReadIccProfile(JpegDecompress* d) {
  if (setjmp(d->failure_.back)) return 1;
  if (!jpeg_read_icc_profile(&d->info_, &d->icc_, &d->iccLength_)) {
    d->icc_ = nullptr;
    d->iccLength_ = 0;
  }
  return 0;
}

int StartDecompress(JpegDecompress* d) {
  if (setjmp(d->failure_.back)) return 1;
  d->info_.progress = &d->progress_.mgr;
  jpeg_start_decompress(&d->info_);
  return 0;
}

int ReadRows(JpegDecompress* d, JSAMPARRAY rows, JDIMENSION count, JDIMENSION* got) {
  if (setjmp(d->failure_.back)) return 1;
  *got = jpeg_read_scanlines(&d->info_, rows, count);
  return 0;
}

int FinishDecompress(JpegDecompress* d) {
  if (setjmp(d->failure_.back)) return 1;
  // Rows past the end were padded by libjpeg; reading the trailer of a cut file only warns.
  jpeg_finish_decompress(&d->info_);
  return 0;
}

// --- EXIF: only the orientation, the resolution and the Adobe RGB mark are read. EXIF blocks
// from phones and editors are often damaged, so a field that lies outside the block reads as 0,
// as if absent.

struct ExifFacts {
  int orientation = 1;
  int dotsPerInch = 0;
  bool adobeRgb = false;
};

ExifFacts ReadExif(std::span<const std::uint8_t> block) {
  ExifFacts facts;
  static constexpr std::uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
  if (block.size() < sizeof kExifHeader ||
      std::memcmp(block.data(), kExifHeader, sizeof kExifHeader) != 0) {
    return facts;
  }
  // Offsets count from the TIFF header that follows "Exif\0\0".
  MemoryReader tiff(block.subspan(sizeof kExifHeader));
  char mark[2] = {};
  tiff.Read(mark, sizeof mark);
  const bool big = mark[0] == 'M' && mark[1] == 'M';
  if (!big && !(mark[0] == 'I' && mark[1] == 'I')) return facts;
  const ByteOrder order = big ? ByteOrder::kBigEndian : ByteOrder::kLittleEndian;
  auto u16At = [&](std::uint64_t at) -> std::uint32_t {
    return tiff.Seek(static_cast<std::int64_t>(at)) ? tiff.ReadU16(order).value_or(0) : 0;
  };
  auto u32At = [&](std::uint64_t at) -> std::uint32_t {
    return tiff.Seek(static_cast<std::int64_t>(at)) ? tiff.ReadU32(order).value_or(0) : 0;
  };
  // The entry for `tag` in the IFD at `at`, 0 when there is none.
  auto entryFor = [&](std::uint64_t at, std::uint32_t tag) -> std::uint64_t {
    if (at < 8) return 0;
    const std::uint32_t count = u16At(at);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint64_t entry = at + 2 + std::uint64_t{12} * i;
      if (!tiff.Seek(static_cast<std::int64_t>(entry + 12))) return 0;
      if (u16At(entry) == tag) return entry;
    }
    return 0;
  };
  if (u16At(2) != 42) return facts;
  const std::uint64_t ifd = u32At(4);
  if (ifd < 8) return facts;
  const std::uint32_t entries = u16At(ifd);
  double resolution = 0;
  std::uint32_t unit = 2;  // inches, when the block does not say
  std::uint64_t exifIfd = 0;
  for (std::uint32_t i = 0; i < entries; ++i) {
    // Below 2^33 whatever the block says, so no sum here can wrap.
    const std::uint64_t entry = ifd + 2 + std::uint64_t{12} * i;
    if (!tiff.Seek(static_cast<std::int64_t>(entry + 12))) break;  // the entry ends past the block
    const std::uint32_t tag = u16At(entry);
    const std::uint32_t type = u16At(entry + 2);
    if (tag == 0x0112 && type == 3) {  // Orientation, SHORT
      const std::uint32_t value = u16At(entry + 8);
      if (value >= 1 && value <= 8) facts.orientation = static_cast<int>(value);
    } else if (tag == 0x011A && type == 5) {  // XResolution, RATIONAL at an offset
      const std::uint64_t at = u32At(entry + 8);
      const std::uint32_t numerator = u32At(at);
      const std::uint32_t denominator = u32At(at + 4);
      if (denominator != 0) resolution = static_cast<double>(numerator) / denominator;
    } else if (tag == 0x0128 && type == 3) {  // ResolutionUnit
      unit = u16At(entry + 8);
    } else if (tag == 0x8769 && type == 4) {  // the EXIF IFD, LONG
      exifIfd = u32At(entry + 8);
    }
  }
  // A camera set to Adobe RGB writes no profile: its interoperability IFD (pointed to from the
  // EXIF IFD) has the index "R03" instead, ASCII, short enough to sit in the entry itself.
  if (const std::uint64_t interop = entryFor(exifIfd, 0xA005)) {
    const std::uint64_t index = entryFor(u32At(interop + 8), 0x0001);
    char value[3] = {};
    facts.adobeRgb = index && u16At(index + 2) == 2 &&
                     tiff.Seek(static_cast<std::int64_t>(index + 8)) &&
                     tiff.Read(value, sizeof value) == sizeof value &&
                     std::memcmp(value, "R03", sizeof value) == 0;
  }
  if (resolution > 0) {
    const double dpi = unit == 3 ? resolution * 2.54 : unit == 2 ? resolution : 0;
    if (dpi >= 1 && dpi <= 65535) facts.dotsPerInch = static_cast<int>(dpi + 0.5);
  }
  return facts;
}

ExifFacts FindExif(const jpeg_decompress_struct& info) {
  for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 1) return ReadExif({m->data, m->data_length});
  }
  return {};
}

// libjpeg's size for a decode at 1/denominator: the sides rounded up.
int ScaledSide(JDIMENSION side, int denominator) {
  return static_cast<int>((side + static_cast<JDIMENSION>(denominator) - 1) / denominator);
}

// The strongest of libjpeg's 1/2, 1/4, 1/8 reductions whose picture still covers the wanted
// size on both sides (given upright, so a photo stored sideways is compared side for side).
int ChooseReduction(const jpeg_decompress_struct& info, Orientation orientation,
                    const LoadOptions& options) {
  if (options.minReducedWidth <= 0 && options.minReducedHeight <= 0) return 1;
  const bool swap = SwapsSides(orientation);
  const int wantWidth = swap ? options.minReducedHeight : options.minReducedWidth;
  const int wantHeight = swap ? options.minReducedWidth : options.minReducedHeight;
  for (int denominator : {8, 4, 2}) {
    if (ScaledSide(info.image_width, denominator) >= wantWidth &&
        ScaledSide(info.image_height, denominator) >= wantHeight) {
      return denominator;
    }
  }
  return 1;
}

Error JpegError(const JpegDecompress& d) {
  if (d.failure_.cancelled) return d.watch_.Why();
  // libjpeg's own arrays are capped by the same budget as the pixels.
  // Past the budget, libjpeg-turbo asks for a backing store it does not have; both mean the same.
  if (d.failure_.mgr.msg_code == JERR_OUT_OF_MEMORY ||
      d.failure_.mgr.msg_code == JERR_NO_BACKING_STORE) {
    return Error{"", "", "the picture is too large to decode in the memory allowed",
                 ErrorKind::kTooLarge};
  }
  if (d.failure_.endedEarly) return Error{"", "", "the file ends early (truncated JPEG)"};
  return Error{"", "",
               std::string("the JPEG data is damaged or unsupported (") + d.failure_.text + ")"};
}

// Adobe writes CMYK JPEGs with every sample inverted (0 = full ink); other writers do not.
void CmykRowToRgb(const std::uint8_t* cmyk, std::uint8_t* rgb, int width, bool inverted) {
  for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
    for (int c = 0; c < 3; ++c) {
      const unsigned v = inverted ? cmyk[c] : 255u - cmyk[c];
      rgb[c] = static_cast<std::uint8_t>((v * k + 127) / 255);
    }
  }
}

// True when the file holds pieces of a profile (APP2 "ICC_PROFILE"), whole or not.
bool HasProfilePieces(const jpeg_decompress_struct& info) {
  static constexpr char kTag[] = "ICC_PROFILE";  // with its NUL, 12 bytes
  for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 2 && m->data_length >= sizeof kTag &&
        std::memcmp(m->data, kTag, sizeof kTag) == 0) {
      return true;
    }
  }
  return false;
}

// --- The decode itself: a plan made from the header, the rows, then the finishing touches.

// What the header decides before any pixel is decoded. Sizes are as stored (not upright).
struct JpegPlan {
  ExifFacts exif;
  Orientation orientation = Orientation::kUpright;
  bool cmyk = false;
  int channels = 3;
  int width = 0;  // as decoded, after any reduction on load
  int height = 0;
  // With a size rule: the copy's size, and whether rows are resampled as they come out.
  bool resample = false;
  int targetWidth = 0;
  int targetHeight = 0;
  bool stream = false;
};

// Sets libjpeg's output parameters from the header, the options and the size rule (if any).
// Fails for a picture over the budget or a copy size below one pixel.
Result<JpegPlan> PlanDecode(jpeg_decompress_struct& info, const LoadOptions& options,
                            const CopySizeRule* sizeFor) {
  JpegPlan plan;
  plan.exif = FindExif(info);
  plan.orientation = static_cast<Orientation>(plan.exif.orientation);
  const bool swap = SwapsSides(plan.orientation);
  plan.cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  const bool grey = info.num_components == 1;
  plan.channels = grey ? 1 : 3;
  info.out_color_space = plan.cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;
  info.scale_num = 1;
  info.scale_denom = static_cast<unsigned>(ChooseReduction(info, plan.orientation, options));
  if (sizeFor && options.reductionHeadroom > 0) {
    // Reduced as far as the copy allows, side by side: a wide photo's short side may go below
    // the copy's long side.
    const auto [uprightWidth, uprightHeight] =
        (*sizeFor)(static_cast<int>(swap ? info.image_height : info.image_width),
                   static_cast<int>(swap ? info.image_width : info.image_height));
    LoadOptions wanted;
    wanted.minReducedWidth = static_cast<int>(std::ceil(uprightWidth * options.reductionHeadroom));
    wanted.minReducedHeight =
        static_cast<int>(std::ceil(uprightHeight * options.reductionHeadroom));
    if (wanted.minReducedWidth > 0 && wanted.minReducedHeight > 0) {
      info.scale_denom = static_cast<unsigned>(ChooseReduction(info, plan.orientation, wanted));
    }
  }
  // The accurate IDCT and fancy upsampling stay on even when reducing: the fast IDCT or plain
  // upsampling each cost 0.7 dB on the medium copies and saved no measurable time.
  info.dct_method = JDCT_ISLOW;
  info.do_fancy_upsampling = TRUE;
  jpeg_calc_output_dimensions(&info);
  if (Status fits = CheckPixelBudget(info.output_width, info.output_height, plan.channels, options);
      !fits) {
    return fits.error();
  }
  plan.width = static_cast<int>(info.output_width);
  plan.height = static_cast<int>(info.output_height);
  if (!sizeFor) return plan;

  // The size wanted, upright, then as stored; streaming only pays off, and only gives the same
  // pixels as resampling afterwards, when the picture shrinks on both sides.
  const auto [uprightWidth, uprightHeight] =
      (*sizeFor)(static_cast<int>(swap ? info.image_height : info.image_width),
                 static_cast<int>(swap ? info.image_width : info.image_height));
  if (uprightWidth < 1 || uprightHeight < 1) {
    return Error{"", "cannot resample",
                 "the copy would be " + std::to_string(uprightWidth) + " x " +
                     std::to_string(uprightHeight) + " pixels"};
  }
  plan.resample = true;
  plan.targetWidth = swap ? uprightHeight : uprightWidth;
  plan.targetHeight = swap ? uprightWidth : uprightHeight;
  plan.stream = plan.targetWidth <= plan.width && plan.targetHeight <= plan.height;
  return plan;
}

// Rows come in batches so that a stop request ends a large decode early.
constexpr int kBatch = 16;

// Where decoded rows go: straight into the picture, or, when streaming, into a ring of one
// batch, each row handed on to the resampler (which copies it) as it is complete.
class RowSink {
 public:
  RowSink(const JpegPlan& plan, Image& image)
      : rowBytes_(static_cast<std::size_t>(plan.width) * plan.channels), image_(image) {
    if (!plan.stream) return;
    resampler_ = std::make_unique<RowResampler>(plan.width, plan.height, image);
    ring_.resize(rowBytes_ * static_cast<std::size_t>(kBatch));
  }
  std::uint8_t* Row(int y) {
    if (!resampler_) return image_.row(y);
    return ring_.data() + rowBytes_ * static_cast<std::size_t>(y % kBatch);
  }
  void Complete(int y) {
    if (resampler_) resampler_->AddRow(Row(y));
  }

 private:
  std::size_t rowBytes_;
  Image& image_;
  std::unique_ptr<RowResampler> resampler_;
  std::vector<std::uint8_t> ring_;
};

// What the decoder itself does with the photo's profile when the picture is to come out in
// sRGB. CMYK rows go through the profile as they are decoded (the picture never holds CMYK);
// without a profile that serves, they get the plain formula of CmykRowToRgb.
struct ProfileUse {
  std::optional<CmykToSrgb> cmyk;
  std::string problem;  // why the photo's profile was not used
};

// Looks at the saved markers, so it runs before jpeg_finish_decompress frees them.
ProfileUse ChooseProfileUse(const JpegDecompress& d, const JpegPlan& plan,
                            const LoadOptions& options) {
  ProfileUse use;
  if (!options.toSrgb) return use;
  if (!d.icc_) {
    // libjpeg gives no profile when its pieces do not add up.
    if (HasProfilePieces(d.info_)) {
      use.problem = "colour profile not used: pieces of it are missing or out of place";
    }
    return use;
  }
  if (!plan.cmyk) return use;
  auto profile = CmykToSrgb::For({d.icc_, d.iccLength_}, d.info_.saw_Adobe_marker);
  if (profile) {
    use.cmyk.emplace(std::move(*profile));
  } else {
    use.problem = profile.error().cause;
  }
  return use;
}

// Decodes every row into `image`, through the resampler when the plan streams.
Status ReadAllRows(JpegDecompress& d, const JpegPlan& plan, const ProfileUse& use, Image& image) {
  jpeg_decompress_struct& info = d.info_;
  RowSink sink(plan, image);
  const std::size_t cmykRowBytes = static_cast<std::size_t>(plan.width) * 4;
  std::vector<std::uint8_t> cmykRows(plan.cmyk ? cmykRowBytes * kBatch : 0);
  JSAMPROW rows[kBatch];
  while (info.output_scanline < info.output_height) {
    if (d.watch_.StopSoon()) return d.watch_.Why();
    const int first = static_cast<int>(info.output_scanline);
    const int count = std::min(kBatch, plan.height - first);
    for (int i = 0; i < count; ++i) {
      rows[i] = plan.cmyk ? cmykRows.data() + cmykRowBytes * i : sink.Row(first + i);
    }
    JDIMENSION got = 0;
    if (ReadRows(&d, rows, static_cast<JDIMENSION>(count), &got) != 0) return JpegError(d);
    if (got == 0) break;  // cannot happen with an in-memory source; guards an endless loop
    for (int i = 0; i < static_cast<int>(got); ++i) {
      if (use.cmyk) {
        use.cmyk->Row(rows[i], sink.Row(first + i), plan.width);
      } else if (plan.cmyk) {
        CmykRowToRgb(rows[i], sink.Row(first + i), plan.width, info.saw_Adobe_marker);
      }
      sink.Complete(first + i);
    }
  }
  return {};
}

// The picture's metadata and damage, then the turn its orientation asks for, and the enlarging
// that streaming could not do.
Result<Image> FinishImage(const JpegDecompress& d, const JpegPlan& plan, const ProfileUse& use,
                          const LoadOptions& options, Image image) {
  const jpeg_decompress_struct& info = d.info_;
  // A CMYK photo's profile has had its say in the rows already.
  if (d.icc_ && !(plan.cmyk && options.toSrgb)) {
    image.iccProfile.assign(d.icc_, d.icc_ + d.iccLength_);
  }
  if (use.cmyk) image.convertedFrom = use.cmyk->profileName();
  image.colourProblem = use.problem;
  image.exifAdobeRgb = plan.exif.adobeRgb && !plan.cmyk;
  // JFIF states the density when its unit is set; otherwise EXIF may.
  if (info.saw_JFIF_marker && info.density_unit == 1 && info.X_density > 0) {
    image.dotsPerInch = info.X_density;
  } else if (info.saw_JFIF_marker && info.density_unit == 2 && info.X_density > 0) {
    image.dotsPerInch = static_cast<int>(info.X_density * 2.54 + 0.5);
  } else {
    image.dotsPerInch = plan.exif.dotsPerInch;
  }
  if (d.failure_.endedEarly) {
    image.damage =
        "the file ends early (truncated JPEG): its copies show only the part before the cut";
  }
  image.orientation = static_cast<int>(plan.orientation);
  if (plan.orientation != Orientation::kUpright) image = Reorient(image, plan.orientation);
  if (plan.resample && !plan.stream) {  // enlarging: resample the upright picture as Resample would
    const bool swap = SwapsSides(plan.orientation);
    return Resample(image, swap ? plan.targetHeight : plan.targetWidth,
                    swap ? plan.targetWidth : plan.targetHeight);
  }
  return image;
}

// For a progressive YCbCr or grey photo decoded at 1/8, points libjpeg's source, which the
// header reading left at the first scan's data, at the stream without the luma's AC scans.
void SkipUnusedScans(JpegDecompress& d, std::span<const std::uint8_t> data) {
  jpeg_decompress_struct& info = d.info_;
  const bool colours = (info.jpeg_color_space == JCS_YCbCr && info.num_components == 3) ||
                       (info.jpeg_color_space == JCS_GRAYSCALE && info.num_components == 1);
  if (!info.progressive_mode || info.scale_denom != 8 || !colours || !info.src) return;
  // The luma must have the largest sampling factors, so that it is the component at 1/8.
  const jpeg_component_info& luma = info.comp_info[0];
  if (luma.h_samp_factor != info.max_h_samp_factor ||
      luma.v_samp_factor != info.max_v_samp_factor) {
    return;
  }
  const std::uint8_t* position = info.src->next_input_byte;
  if (position < data.data() || position > data.data() + data.size()) return;
  const auto firstScanData = static_cast<std::size_t>(position - data.data());
  auto scans = WithoutLumaAc(data, firstScanData, luma.component_id);
  if (!scans) return;
  d.scans_ = std::move(*scans);
  info.src->next_input_byte = d.scans_.data();
  info.src->bytes_in_buffer = d.scans_.size();
  info.do_block_smoothing = FALSE;
}

bool Sniff(std::span<const std::uint8_t> head) {
  return head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

// Decodes the photo; with `sizeFor`, resamples it to that size as the rows come out of libjpeg,
// so only a few decoded rows are held instead of the whole reduced picture.
Result<Image> DecodeJpeg(std::span<const std::uint8_t> data, const LoadOptions& options,
                         const CopySizeRule* sizeFor) {
  if (const std::uint64_t scans = CountScans(data); scans > kMaxScans) {
    return DecodeError("too many scans (" + GroupedCount(scans) + "): not a real photo");
  }
  JpegDecompress d(options);
  const long memoryBudget =
      static_cast<long>(std::min<std::uint64_t>(options.maxDecodedBytes, std::uint64_t{1} << 40));
  if (CreateAndReadHeader(&d, data.data(), data.size(), memoryBudget) != 0) return JpegError(d);
  const auto plan = PlanDecode(d.info_, options, sizeFor);
  if (!plan) return plan.error();
  SkipUnusedScans(d, data);
  d.watch_.SetPixels(std::uint64_t{d.info_.image_width} * d.info_.image_height);
  if (ReadIccProfile(&d) != 0) return JpegError(d);
  if (StartDecompress(&d) != 0) return JpegError(d);
  const ProfileUse use = ChooseProfileUse(d, *plan, options);

  Image image;
  image.channels = plan->channels;
  image.sourceWidth = static_cast<int>(d.info_.image_width);
  image.sourceHeight = static_cast<int>(d.info_.image_height);
  image.width = plan->stream ? plan->targetWidth : plan->width;
  image.height = plan->stream ? plan->targetHeight : plan->height;
  image.pixels.resize(image.rowBytes() * static_cast<std::size_t>(image.height));
  if (Status rows = ReadAllRows(d, *plan, use, image); !rows) return rows.error();
  if (FinishDecompress(&d) != 0) return JpegError(d);
  return FinishImage(d, *plan, use, options, std::move(image));
}

Result<Image> Decode(std::span<const std::uint8_t> data, const LoadOptions& options) {
  return DecodeJpeg(data, options, nullptr);
}

Result<Image> DecodeResampled(std::span<const std::uint8_t> data, const LoadOptions& options,
                              const CopySizeRule& sizeFor) {
  return DecodeJpeg(data, options, &sizeFor);
}

}  // namespace

const Codec kJpegCodec = {CodecId::kJpeg, "JPEG", Sniff, Decode, DecodeResampled};

}  // namespace lumetry::imaging
