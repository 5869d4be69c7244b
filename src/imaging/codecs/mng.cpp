// MNG and JNG through libmng: the first frame only. libmng draws into a canvas we hand it row
// by row and asks for a timer when it wants to wait before the next frame; we never resume it,
// so the canvas then holds the first frame. Any error libmng reports refuses the file.

// jpeglib.h, included here directly or through libmng.h, needs FILE declared first.
// clang-format off
#include <cstdio>
// clang-format on

#include <libmng.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "imaging/codecs/codec.h"
#include "imaging/decode_watch.h"
#include "imaging/memory_reader.h"
#include "imaging/pixels/pixels.h"

namespace lumetry::imaging {
namespace {

constexpr std::uint8_t kMngSignature[8] = {0x8a, 'M', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::uint8_t kJngSignature[8] = {0x8b, 'J', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Everything the callbacks of one handle share, reached through its user data.
struct MngJob {
  MemoryReader input{{}};
  const LoadOptions* options = nullptr;
  DecodeWatch* watch = nullptr;
  std::uint64_t reads = 0;           // calls of ReadData: about two a chunk
  std::vector<std::uint8_t> canvas;  // RGBA rows
  std::uint32_t width = 0, height = 0;
  bool drawn = false;
  bool cancelled = false;        // the watch ended the reading
  std::optional<Error> failure;  // set by a callback that refused to go on
  char text[200] = {};           // libmng's own description of its first error
};

MngJob& JobOf(mng_handle handle) { return *static_cast<MngJob*>(mng_get_userdata(handle)); }

mng_ptr MNG_DECL Allocate(mng_size_t size) { return std::calloc(1, size); }  // must be zeroed
void MNG_DECL Release(mng_ptr pointer, mng_size_t) { std::free(pointer); }

mng_bool MNG_DECL OpenStream(mng_handle) { return MNG_TRUE; }
mng_bool MNG_DECL CloseStream(mng_handle) { return MNG_TRUE; }

// Reads libmng may make before the first frame is drawn. A real file reaches it within a few
// chunks, or a few hundred thousand for a large first frame cut into 8 KB pieces; millions of
// chunks ahead of it (empty frames, loops of definitions) are a file made to keep us reading.
constexpr std::uint64_t kMaxReadsBeforeFrame = 2'000'000;

mng_bool MNG_DECL ReadData(mng_handle handle, mng_ptr out, mng_uint32 length, mng_uint32p read) {
  MngJob& job = JobOf(handle);
  // libmng reads a chunk at a time and draws it before it reads on, so this is where the watch
  // is asked: refusing to read ends the decode.
  if (++job.reads > kMaxReadsBeforeFrame && !job.drawn && !job.failure) {
    job.failure = DecodeError("too many chunks before the first frame: not a real picture");
  }
  if (job.failure || job.watch->Stop()) {
    job.cancelled = !job.failure;
    *read = 0;
    return MNG_FALSE;
  }
  *read = static_cast<mng_uint32>(job.input.Read(out, length));
  return MNG_TRUE;
}

mng_bool MNG_DECL KeepError(mng_handle handle, mng_int32 code, mng_int8, mng_chunkid, mng_uint32,
                            mng_int32, mng_int32, mng_pchar text) {
  MngJob& job = JobOf(handle);
  if (code == MNG_IMAGETOOLARGE && !job.failure) {
    job.failure = DecodeError("the picture is too large", ErrorKind::kTooLarge);
  }
  if (job.text[0] == '\0') {
    std::snprintf(job.text, sizeof job.text, "%s (code %d)", text ? text : "error",
                  static_cast<int>(code));
  }
  return MNG_FALSE;
}

mng_bool MNG_DECL ProcessHeader(mng_handle handle, mng_uint32 width, mng_uint32 height) {
  MngJob& job = JobOf(handle);
  if (!job.canvas.empty()) {
    if (width == job.width && height == job.height) return MNG_TRUE;
    job.failure = DecodeError("MNG data is corrupt: the frame size changes");
    return MNG_FALSE;
  }
  if (auto fits = CheckPixelBudget(width, height, 4, *job.options); !fits) {
    job.failure = fits.error();
    return MNG_FALSE;
  }
  job.watch->SetPixels(std::uint64_t{width} * height);
  try {
    job.canvas.assign(static_cast<std::size_t>(width) * height * 4, 0);
  } catch (const std::bad_alloc&) {  // never let an exception cross libmng's frames
    job.failure = DecodeError("not enough memory for the picture", ErrorKind::kTooLarge);
    return MNG_FALSE;
  }
  job.width = width;
  job.height = height;
  return MNG_TRUE;
}

mng_ptr MNG_DECL CanvasLine(mng_handle handle, mng_uint32 line) {
  MngJob& job = JobOf(handle);
  if (line >= job.height) return nullptr;
  return job.canvas.data() + static_cast<std::size_t>(line) * job.width * 4;
}

mng_bool MNG_DECL Refresh(mng_handle handle, mng_uint32, mng_uint32, mng_uint32, mng_uint32) {
  JobOf(handle).drawn = true;
  return MNG_TRUE;
}

mng_uint32 MNG_DECL TickCount(mng_handle) { return 0; }
mng_bool MNG_DECL SetTimer(mng_handle, mng_uint32) { return MNG_TRUE; }

class MngHandle {
 public:
  explicit MngHandle(MngJob* job) : handle_(mng_initialize(job, Allocate, Release, MNG_NULL)) {}
  ~MngHandle() {
    if (handle_) mng_cleanup(&handle_);
  }
  MngHandle(MngHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  MngHandle& operator=(MngHandle&&) = delete;
  MngHandle(const MngHandle&) = delete;
  MngHandle& operator=(const MngHandle&) = delete;
  mng_handle get() const { return handle_; }

 private:
  mng_handle handle_;
};

bool Sniff(std::span<const std::uint8_t> head) {
  return head.size() >= 8 && (std::memcmp(head.data(), kMngSignature, 8) == 0 ||
                              std::memcmp(head.data(), kJngSignature, 8) == 0);
}

Result<Image> Decode(std::span<const std::uint8_t> data, const LoadOptions& options) {
  DecodeWatch watch(options);
  MngJob job;
  job.input = MemoryReader(data);
  job.options = &options;
  job.watch = &watch;
  MngHandle mng(&job);
  mng_handle handle = mng.get();
  if (!handle) throw std::bad_alloc();

  bool set = mng_setcb_errorproc(handle, KeepError) == MNG_NOERROR &&
             mng_setcb_openstream(handle, OpenStream) == MNG_NOERROR &&
             mng_setcb_closestream(handle, CloseStream) == MNG_NOERROR &&
             mng_setcb_readdata(handle, ReadData) == MNG_NOERROR &&
             mng_setcb_processheader(handle, ProcessHeader) == MNG_NOERROR &&
             mng_setcb_getcanvasline(handle, CanvasLine) == MNG_NOERROR &&
             mng_setcb_refresh(handle, Refresh) == MNG_NOERROR &&
             mng_setcb_gettickcount(handle, TickCount) == MNG_NOERROR &&
             mng_setcb_settimer(handle, SetTimer) == MNG_NOERROR &&
             mng_set_canvasstyle(handle, MNG_CANVAS_RGBA8) == MNG_NOERROR;
  if (!set) return DecodeError("the MNG decoder could not be set up");

  const mng_retcode code = mng_readdisplay(handle);
  if (job.cancelled) return watch.Why();
  if (job.failure) return *job.failure;
  if (code != MNG_NOERROR && code != MNG_NEEDTIMERWAIT) {
    if (code == MNG_UNEXPECTEDEOF || code == MNG_NEEDMOREDATA) {
      return DecodeError("the file ends early (truncated MNG)");
    }
    if (code == MNG_OUTOFMEMORY) return TooMuchMemoryError();
    return DecodeError(std::string("MNG data is corrupt: ") +
                       (job.text[0] ? job.text : "unreadable data"));
  }
  if (job.canvas.empty() || !job.drawn) return DecodeError("the MNG file holds no picture");
  if (watch.Stop()) return watch.Why();

  Image image = NewImage(static_cast<int>(job.width), static_cast<int>(job.height), 3);
  CompositeOverWhite(job.canvas.data(), image.pixels.data(),
                     static_cast<std::size_t>(job.width) * job.height, 3);
  return image;
}

}  // namespace

const Codec kMngCodec = {CodecId::kMng, "MNG", Sniff, Decode};

}  // namespace lumetry::imaging
