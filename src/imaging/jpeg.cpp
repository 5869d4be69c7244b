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
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

// jpeglib.h needs size_t and FILE declared before it.
// clang-format off
#include <jpeglib.h>

#include "imaging/jpeg_failure.h"
#include <jerror.h>
// clang-format on

#include "imaging/codec.h"
#include "imaging/orientation.h"
#include "imaging/resampler.h"

namespace lumetry::imaging {
namespace {

// A progressive photo is read whole inside jpeg_start_decompress, one scan after another, so
// a stop request is also honoured from libjpeg's progress hook, which jumps out like an error.
struct StopWatch {
  jpeg_progress_mgr mgr;  // first member: libjpeg hands us a pointer to it
  const std::stop_token* stop;
};

void JumpOnStop(j_common_ptr ci) {
  auto* watch = reinterpret_cast<StopWatch*>(ci->progress);
  if (!watch->stop->stop_requested()) return;
  auto* failure = reinterpret_cast<JpegFailure*>(ci->err);
  failure->cancelled = true;
  std::longjmp(failure->back, 1);
}

// Nothing is printed. A warning that the data ran out is remembered, so that a header cut short
// is reported as a truncated file rather than as the structure error libjpeg meets next, and so
// that a picture cut short is reported as damaged although it decoded. A marker met in the
// middle of the compressed data means the same: the scan stopped before the picture was whole.
void KeepJpegMessageQuiet(j_common_ptr ci, int level) {
  if (level < 0 && (ci->err->msg_code == JWRN_JPEG_EOF || ci->err->msg_code == JWRN_HIT_MARKER)) {
    reinterpret_cast<JpegFailure*>(ci->err)->endedEarly = true;
  }
}

// The decompressor, its error manager and the ICC buffer libjpeg hands us, owned together.
class JpegDecompress {
 public:
  JpegDecompress() {
    std::memset(&info_, 0, sizeof info_);
    std::memset(&failure_, 0, sizeof failure_);
    info_.err = jpeg_std_error(&failure_.mgr);
    failure_.mgr.error_exit = JumpOnJpegError;
    failure_.mgr.emit_message = KeepJpegMessageQuiet;
  }
  ~JpegDecompress() {
    if (created_) jpeg_destroy_decompress(&info_);
    std::free(icc_);
  }
  JpegDecompress(const JpegDecompress&) = delete;
  JpegDecompress& operator=(const JpegDecompress&) = delete;

  jpeg_decompress_struct info_;
  JpegFailure failure_;
  StopWatch stopWatch_{};
  bool created_ = false;
  JOCTET* icc_ = nullptr;
  unsigned int iccLength_ = 0;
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
  if (d->stopWatch_.stop->stop_possible()) d->info_.progress = &d->stopWatch_.mgr;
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

// --- EXIF: only the orientation and the resolution are read. Every offset is checked against
// the block, since EXIF blocks from phones and editors are often damaged.

struct ExifFacts {
  int orientation = 1;
  int dotsPerInch = 0;
};

class TiffReader {
 public:
  TiffReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
    bigEndian_ = size >= 2 && data[0] == 'M' && data[1] == 'M';
  }
  bool Valid() const {
    return size_ >= 8 && ((data_[0] == 'I' && data_[1] == 'I') || bigEndian_) && U16(2) == 42;
  }
  std::uint32_t U16(std::size_t at) const {
    if (at + 2 > size_) return 0;
    return bigEndian_ ? (data_[at] << 8 | data_[at + 1]) : (data_[at + 1] << 8 | data_[at]);
  }
  std::uint32_t U32(std::size_t at) const {
    if (at + 4 > size_) return 0;
    const std::uint32_t high = U16(bigEndian_ ? at : at + 2);
    const std::uint32_t low = U16(bigEndian_ ? at + 2 : at);
    return high << 16 | low;
  }
  std::size_t size() const { return size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  bool bigEndian_ = false;
};

ExifFacts ReadExif(const std::uint8_t* data, std::size_t size) {
  ExifFacts facts;
  static constexpr std::uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
  if (size < sizeof kExifHeader || std::memcmp(data, kExifHeader, sizeof kExifHeader) != 0) {
    return facts;
  }
  const TiffReader tiff(data + sizeof kExifHeader, size - sizeof kExifHeader);
  if (!tiff.Valid()) return facts;
  const std::size_t ifd = tiff.U32(4);
  if (ifd < 8 || ifd + 2 > tiff.size()) return facts;
  const std::uint32_t entries = tiff.U16(ifd);
  double resolution = 0;
  std::uint32_t unit = 2;  // inches, when the block does not say
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::size_t entry = ifd + 2 + std::size_t{12} * i;
    if (entry + 12 > tiff.size()) break;
    const std::uint32_t tag = tiff.U16(entry);
    const std::uint32_t type = tiff.U16(entry + 2);
    if (tag == 0x0112 && type == 3) {  // Orientation, SHORT
      const std::uint32_t value = tiff.U16(entry + 8);
      if (value >= 1 && value <= 8) facts.orientation = static_cast<int>(value);
    } else if (tag == 0x011A && type == 5) {  // XResolution, RATIONAL at an offset
      const std::size_t at = tiff.U32(entry + 8);
      const std::uint32_t numerator = tiff.U32(at);
      const std::uint32_t denominator = tiff.U32(at + 4);
      if (denominator != 0) resolution = static_cast<double>(numerator) / denominator;
    } else if (tag == 0x0128 && type == 3) {  // ResolutionUnit
      unit = tiff.U16(entry + 8);
    }
  }
  if (resolution > 0) {
    const double dpi = unit == 3 ? resolution * 2.54 : unit == 2 ? resolution : 0;
    if (dpi >= 1 && dpi <= 65535) facts.dotsPerInch = static_cast<int>(dpi + 0.5);
  }
  return facts;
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

Error Cancelled() { return Error{"", "", "the run was cancelled", ErrorKind::kCancelled}; }

Error JpegError(const JpegDecompress& d) {
  if (d.failure_.cancelled) return Cancelled();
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

bool Sniff(std::span<const std::uint8_t> head) {
  return head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

// Decodes the photo; with `sizeFor`, resamples it to that size as the rows come out of libjpeg,
// so only a few decoded rows are held instead of the whole reduced picture.
Result<Image> DecodeJpeg(std::span<const std::uint8_t> data, const LoadOptions& options,
                         const CopySizeRule* sizeFor) {
  if (options.stop.stop_requested()) return Cancelled();
  JpegDecompress d;
  d.stopWatch_.mgr.progress_monitor = JumpOnStop;
  d.stopWatch_.stop = &options.stop;
  const long memoryBudget =
      static_cast<long>(std::min<std::uint64_t>(options.maxDecodedBytes, std::uint64_t{1} << 40));
  if (CreateAndReadHeader(&d, data.data(), data.size(), memoryBudget) != 0) return JpegError(d);
  jpeg_decompress_struct& info = d.info_;

  ExifFacts exif;
  for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 1) {
      exif = ReadExif(m->data, m->data_length);
      break;
    }
  }
  const auto orientation = static_cast<Orientation>(exif.orientation);
  const bool swap = SwapsSides(orientation);

  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  const bool grey = info.num_components == 1;
  info.out_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;
  info.scale_num = 1;
  info.scale_denom = static_cast<unsigned>(ChooseReduction(info, orientation, options));
  // The accurate IDCT and fancy upsampling stay on even when reducing: the fast IDCT or plain
  // upsampling each cost 0.7 dB on the medium copies and saved no measurable time.
  info.dct_method = JDCT_ISLOW;
  info.do_fancy_upsampling = TRUE;
  jpeg_calc_output_dimensions(&info);

  const int channels = grey ? 1 : 3;
  if (Status fits = CheckPixelBudget(info.output_width, info.output_height, channels, options);
      !fits) {
    return fits.error();
  }
  const int width = static_cast<int>(info.output_width);
  const int height = static_cast<int>(info.output_height);

  // The size wanted, upright, then as stored; streaming only pays off, and only gives the same
  // pixels as resampling afterwards, when the picture shrinks on both sides.
  int targetWidth = 0;
  int targetHeight = 0;
  if (sizeFor) {
    const auto [uprightWidth, uprightHeight] =
        (*sizeFor)(static_cast<int>(swap ? info.image_height : info.image_width),
                   static_cast<int>(swap ? info.image_width : info.image_height));
    if (uprightWidth < 1 || uprightHeight < 1) {
      return Error{"", "cannot resample",
                   "the copy would be " + std::to_string(uprightWidth) + " x " +
                       std::to_string(uprightHeight) + " pixels"};
    }
    targetWidth = swap ? uprightHeight : uprightWidth;
    targetHeight = swap ? uprightWidth : uprightHeight;
  }
  const bool stream = sizeFor && targetWidth <= width && targetHeight <= height;

  if (ReadIccProfile(&d) != 0) return JpegError(d);
  if (StartDecompress(&d) != 0) return JpegError(d);

  Image image;
  image.channels = channels;
  image.sourceWidth = static_cast<int>(info.image_width);
  image.sourceHeight = static_cast<int>(info.image_height);
  image.width = stream ? targetWidth : width;
  image.height = stream ? targetHeight : height;
  image.pixels.resize(image.rowBytes() * static_cast<std::size_t>(image.height));

  // Rows come in batches so a stop request ends a large decode early. When streaming they land
  // in a ring that keeps what the resampler still reads plus one batch.
  constexpr int kBatch = 16;
  const std::size_t decodedRowBytes = static_cast<std::size_t>(width) * channels;
  std::unique_ptr<RowResampler> resampler;
  std::vector<std::uint8_t> ring;
  int ringRows = 0;
  if (stream) {
    resampler = std::make_unique<RowResampler>(width, height, image);
    ringRows = resampler->RowsKept() + kBatch;
    ring.resize(decodedRowBytes * static_cast<std::size_t>(ringRows));
  }
  auto rowFor = [&](int y) -> std::uint8_t* {
    if (!stream) return image.row(y);
    return ring.data() + decodedRowBytes * static_cast<std::size_t>(y % ringRows);
  };
  std::vector<std::uint8_t> cmykRows;
  if (cmyk) cmykRows.resize(static_cast<std::size_t>(width) * 4 * kBatch);
  JSAMPROW rows[kBatch];
  while (info.output_scanline < info.output_height) {
    if (options.stop.stop_requested()) return Cancelled();
    const int first = static_cast<int>(info.output_scanline);
    const int count = std::min(kBatch, height - first);
    for (int i = 0; i < count; ++i) {
      rows[i] =
          cmyk ? cmykRows.data() + static_cast<std::size_t>(width) * 4 * i : rowFor(first + i);
    }
    JDIMENSION got = 0;
    if (ReadRows(&d, rows, static_cast<JDIMENSION>(count), &got) != 0) return JpegError(d);
    if (got == 0) break;  // cannot happen with an in-memory source; guards an endless loop
    for (int i = 0; i < static_cast<int>(got); ++i) {
      if (cmyk) CmykRowToRgb(rows[i], rowFor(first + i), width, info.saw_Adobe_marker);
      if (stream) resampler->AddRow(rowFor(first + i));
    }
  }
  if (FinishDecompress(&d) != 0) return JpegError(d);

  if (d.icc_) image.iccProfile.assign(d.icc_, d.icc_ + d.iccLength_);
  // JFIF states the density when its unit is set; otherwise EXIF may.
  if (info.saw_JFIF_marker && info.density_unit == 1 && info.X_density > 0) {
    image.dotsPerInch = info.X_density;
  } else if (info.saw_JFIF_marker && info.density_unit == 2 && info.X_density > 0) {
    image.dotsPerInch = static_cast<int>(info.X_density * 2.54 + 0.5);
  } else {
    image.dotsPerInch = exif.dotsPerInch;
  }

  if (d.failure_.endedEarly) {
    image.damage = "the file ends early (truncated JPEG): its copies show only the part before the cut";
  }
  if (orientation != Orientation::kUpright) image = Reorient(image, orientation);
  if (sizeFor && !stream) {  // enlarging: resample the upright picture as Resample would
    return Resample(image, swap ? targetHeight : targetWidth, swap ? targetWidth : targetHeight);
  }
  return image;
}

Result<Image> Decode(std::span<const std::uint8_t> data, const LoadOptions& options) {
  return DecodeJpeg(data, options, nullptr);
}

}  // namespace

const Codec kJpegCodec = {"JPEG", Sniff, Decode};

Result<Image> DecodeJpegResampled(std::span<const std::uint8_t> data, const LoadOptions& options,
                                  const CopySizeRule& sizeFor) {
  return DecodeJpeg(data, options, &sizeFor);
}

}  // namespace lumetry::imaging
