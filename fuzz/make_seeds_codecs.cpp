// Writes the WebP and HEIF seeds of the decoder fuzzers with the libraries' own encoders:
// those formats are too intricate to assemble by hand. Run from the fuzz build:
//   make_fuzz_seeds <repository>/tests/fuzz/corpus
#include <libheif/heif.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Replaces any file at `path`, whose folder must exist, as fopen makes none. The result of fclose
// counts too, since buffered bytes may fail to reach the disk only then.
bool Save(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  const bool written = std::fwrite(data, 1, size, out) == size;
  return std::fclose(out) == 0 && written;
}

// A 4x4 picture: four coloured quarters, the last one half transparent.
std::vector<std::uint8_t> Quarters() {
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      // Numbers the quarters row by row: x = 1, y = 3 gives 1 * 2 + 0 = 2, the blue one.
      const int quarter = (y / 2) * 2 + x / 2;
      const std::uint8_t colours[4][4] = {
          {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {0, 0, 0, 128}};
      rgba.insert(rgba.end(), colours[quarter], colours[quarter] + 4);
    }
  }
  return rgba;
}

// Writes a lossless, a lossy and an animated seed. A still that fails does not stop the other from
// being tried, but any failure makes the result false.
bool WriteWebp(const std::string& folder) {
  const std::vector<std::uint8_t> rgba = Quarters();
  bool ok = true;
  std::uint8_t* out = nullptr;
  // The stride is 16 bytes, 4 pixels of 4 bytes. The encoder allocates `out` and returns 0 on
  // failure; the buffer is the caller's to release with WebPFree.
  std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), 4, 4, 16, &out);
  ok &= size > 0 && Save(folder + "/lossless-alpha-4x4.webp", out, size);
  WebPFree(out);
  size = WebPEncodeRGBA(rgba.data(), 4, 4, 16, 50, &out);
  ok &= size > 0 && Save(folder + "/lossy-alpha-4x4.webp", out, size);
  WebPFree(out);

  // Two frames, so the animation path is seeded too.
  WebPAnimEncoderOptions options;
  if (!WebPAnimEncoderOptionsInit(&options)) return false;
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(4, 4, &options);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  WebPPicture picture;
  WebPPictureInit(&picture);
  // Makes the import below keep the pixels as ARGB, which lossless coding works on, rather than
  // convert them to YUV.
  picture.use_argb = 1;
  picture.width = picture.height = 4;
  // Times are in milliseconds. The frames start at 0 and 100, and the null frame at 200 marks the
  // end, so each lasts 100 ms. The chain stops at the first step that fails.
  ok &= encoder && WebPPictureImportRGBA(&picture, rgba.data(), 16) &&
        WebPAnimEncoderAdd(encoder, &picture, 0, &config) &&
        WebPAnimEncoderAdd(encoder, &picture, 100, &config) &&
        WebPAnimEncoderAdd(encoder, nullptr, 200, nullptr);
  WebPData animation;
  WebPDataInit(&animation);
  // Skipped after any earlier failure, which also keeps a null encoder from being assembled.
  ok &= ok && WebPAnimEncoderAssemble(encoder, &animation) &&
        Save(folder + "/animated-4x4.webp", animation.bytes, animation.size);
  WebPDataClear(&animation);
  WebPPictureFree(&picture);
  WebPAnimEncoderDelete(encoder);
  return ok;
}

// Each step runs only if those before it succeeded, and the handles start as null so that the end
// releases just what was made. The result is also false when libheif has no encoder for `format`.
bool WriteHeif(const std::string& folder, heif_compression_format format, const char* name) {
  heif_encoder* encoder = nullptr;
  heif_context* context = heif_context_alloc();
  bool ok = heif_context_get_encoder_for_format(context, format, &encoder).code == heif_error_Ok;
  heif_image* image = nullptr;
  ok = ok &&
       heif_image_create(4, 4, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, &image).code ==
           heif_error_Ok;
  ok = ok && heif_image_add_plane(image, heif_channel_interleaved, 4, 4, 8).code == heif_error_Ok;
  if (ok) {
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const std::vector<std::uint8_t> rgba = Quarters();
    // Copied row by row, because libheif chooses the stride and may pad rows beyond their 16 bytes
    // of pixels.
    for (int y = 0; y < 4; ++y) std::memcpy(plane + y * stride, rgba.data() + y * 16, 16);
    heif_encoder_set_lossy_quality(encoder, 50);
    ok = heif_context_encode_image(context, image, encoder, nullptr, nullptr).code ==
             heif_error_Ok &&
         heif_context_write_to_file(context, (folder + "/" + name).c_str()).code == heif_error_Ok;
  }
  if (image) heif_image_release(image);
  if (encoder) heif_encoder_release(encoder);
  heif_context_free(context);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds <corpus folder>\n");
    return 2;
  }
  const std::string corpus = argv[1];
  heif_init(nullptr);
  // Counts only WebP failures. HEVC and AV1 encoders are optional in libheif, so a HEIF seed that
  // cannot be made is reported but leaves the exit status at 0.
  int failures = 0;
  if (!WriteWebp(corpus + "/webp")) {
    std::fprintf(stderr, "make_fuzz_seeds: WebP seeds failed\n");
    ++failures;
  }
  if (!WriteHeif(corpus + "/heif", heif_compression_HEVC, "quarters-4x4.heic")) {
    std::fprintf(stderr, "make_fuzz_seeds: no HEVC encoder; HEIC seed skipped\n");
  }
  if (!WriteHeif(corpus + "/heif", heif_compression_AV1, "quarters-4x4.avif")) {
    std::fprintf(stderr, "make_fuzz_seeds: no AV1 encoder; AVIF seed skipped\n");
  }
  heif_deinit();
  return failures == 0 ? 0 : 1;
}
