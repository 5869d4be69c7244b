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

#include "imaging/jpeg/jpeg_failure.h"
#include <jerror.h>
// clang-format on

#include "imaging/codecs/codec.h"
#include "imaging/decode_watch.h"
#include "imaging/jpeg/jpeg_parts.h"
#include "imaging/memory_reader.h"
#include "imaging/pixels/colour.h"
#include "imaging/pixels/orientation.h"
#include "imaging/pixels/pixels.h"
#include "imaging/pixels/resampler.h"

namespace lumetry::imaging {
namespace {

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

// The EXIF block is kept only when its facts were not handed to the decoder.
int CreateAndReadHeader(JpegDecompress* d, const std::uint8_t* data, std::size_t size,
                        long memoryBudget, bool keepExif) {
  if (setjmp(d->failure_.back)) return 1;
  d->created_ = true;  // destroying a never-created struct is harmless: its memory manager is null
  jpeg_create_decompress(&d->info_);
  // Caps libjpeg's own arrays too (a progressive photo keeps all its coefficients in memory).
  d->info_.mem->max_memory_to_use = memoryBudget;
  jpeg_mem_src(&d->info_, data, static_cast<unsigned long>(size));
  if (keepExif) jpeg_save_markers(&d->info_, JPEG_APP0 + 1, 0xFFFF);  // EXIF
  jpeg_save_markers(&d->info_, JPEG_APP0 + 2, 0xFFFF);                // ICC profile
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

// The facts of the first APP1 block that is EXIF (an XMP packet may come before it), as Exiv2
// takes the first.
ExifFacts FindExif(const jpeg_decompress_struct& info) {
  static constexpr char kExifHeader[] = "Exif\0";  // with its NUL, 6 bytes
  for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && m->data_length >= sizeof kExifHeader &&
        std::memcmp(m->data, kExifHeader, sizeof kExifHeader) == 0) {
      return ReadExif({m->data, m->data_length});
    }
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
  plan.exif = options.exif ? *options.exif : FindExif(info);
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
  if (CreateAndReadHeader(&d, data.data(), data.size(), memoryBudget, !options.exif) != 0) {
    return JpegError(d);
  }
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
