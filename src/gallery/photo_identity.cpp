/*
 * Gives a photo's bytes a hash as text, either from memory or streamed from a file together with
 * its stamp. Both ways end in HexOf and use the same XXH3 variant, so equal bytes give equal text.
 * Reading goes from stat to stamp to open to hash, and the first failure ends it with an Error for
 * the path.
 */
#include "gallery/photo_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace lumetry {
namespace {

std::string HexOf(const XXH128_hash_t& hash) {
  XXH128_canonical_t canonical;
  // The canonical form has a fixed byte order, so the text is the same on every machine.
  XXH128_canonicalFromHash(&canonical, hash);
  std::string text;
  static constexpr char kDigits[] = "0123456789abcdef";
  for (unsigned char byte : canonical.digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

struct StateFree {
  void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
};

Error CannotRead(const std::string& path, std::string cause) {
  return Error{path, "cannot read", std::move(cause)};
}

}  // namespace

std::string PhotoHash(std::span<const std::uint8_t> bytes) {
  return HexOf(XXH3_128bits(bytes.data(), bytes.size()));
}

Result<PhotoIdentity> IdentifyPhoto(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return CannotRead(path, ErrnoText(errno));
  if (!S_ISREG(st.st_mode)) return CannotRead(path, "it is not a regular file");
  PhotoIdentity identity;
  const auto stamp = TargetStampOf(path);
  if (!stamp) return CannotRead(path, ErrnoText(errno));
  identity.stamp = *stamp;

  // O_NONBLOCK: the name may have become a FIFO since the look above.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return CannotRead(path, ErrnoText(errno));
  // Checks the opened file itself, since the path may have been replaced after the first stat.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return CannotRead(path, "it is not a regular file");
  }
  std::unique_ptr<XXH3_state_t, StateFree> state(XXH3_createState());
  if (!state || XXH3_128bits_reset(state.get()) != XXH_OK) {
    close(fd);
    return CannotRead(path, "not enough memory");
  }
  std::vector<char> buffer(1 << 20);
  for (;;) {
    // A read may return less than the buffer holds; only 0 means the end.
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may change errno.
      const int code = errno;
      close(fd);
      return CannotRead(path, ErrnoText(code));
    }
    if (n == 0) break;
    XXH3_128bits_update(state.get(), buffer.data(), static_cast<std::size_t>(n));
  }
  close(fd);
  identity.hash = HexOf(XXH3_128bits_digest(state.get()));
  return identity;
}

}  // namespace lumetry
