/*
 * Turns photo bytes, in memory or on disk, into one text form of hash, so that the two can be
 * compared. Both file routes get a descriptor from OpenRegular and hand it to HashAndClose, which
 * closes it on every path. IdentifyPhoto follows a link and takes a stamp before opening;
 * HashOfFile refuses a link.
 */
#include "gallery/copies/photo_identity.h"

#include <xxhash.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "base/system_calls.h"

namespace lumetry {
namespace {

std::string HexOf(const XXH128_hash_t& hash) {
  XXH128_canonical_t canonical;
  // The canonical form has a fixed byte order, so the text is the same on little-endian and
  // big-endian machines.
  XXH128_canonicalFromHash(&canonical, hash);
  std::string text;
  static constexpr char kDigits[] = "0123456789abcdef";
  for (unsigned char byte : canonical.digest) {
    // High half first: byte 0xa7 gives "a7", and a zero byte still gives two digits, which keeps
    // the length at 32.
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

// PhotoHash of what is left to read of the open regular file `fd`, which it closes.
Result<std::string> HashAndClose(int fd, const std::string& path) {
  std::unique_ptr<XXH3_state_t, StateFree> state(XXH3_createState());
  if (!state || XXH3_128bits_reset(state.get()) != XXH_OK) {
    sys::Close(fd);
    return CannotRead(path, "not enough memory");
  }
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = sys::Read(fd, buffer.data(), buffer.size());
    // A signal came before any byte was read, so asking again loses nothing.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, as closing may change errno.
      const int code = errno;
      sys::Close(fd);
      return CannotRead(path, ErrnoText(code));
    }
    if (n == 0) break;
    XXH3_128bits_update(state.get(), buffer.data(), static_cast<std::size_t>(n));
  }
  sys::Close(fd);
  return HexOf(XXH3_128bits_digest(state.get()));
}

// Opens `path` for reading as a regular file: O_NONBLOCK, as the name may have become a FIFO
// since the caller looked.
Result<int> OpenRegular(const std::string& path, int flags) {
  const int fd = sys::Open(path, O_RDONLY | O_NONBLOCK | flags);
  if (fd < 0) return CannotRead(path, errno == ELOOP ? "it is a link" : ErrnoText(errno));
  FileInfo st;
  // Asked of the descriptor, not the name, so the file checked is the one read.
  if (sys::FileStat(fd, &st) != 0 || !st.regular()) {
    sys::Close(fd);
    return CannotRead(path, "it is not a regular file");
  }
  return fd;
}

}  // namespace

std::string PhotoHash(std::span<const std::uint8_t> bytes) {
  return HexOf(XXH3_128bits(bytes.data(), bytes.size()));
}

Result<PhotoIdentity> IdentifyPhoto(const std::string& path) {
  FileInfo st;
  if (sys::Stat(path, &st) != 0) return CannotRead(path, ErrnoText(errno));
  if (!st.regular()) return CannotRead(path, "it is not a regular file");
  PhotoIdentity identity;
  const auto stamp = TargetStampOf(path);
  if (!stamp) return CannotRead(path, ErrnoText(errno));
  identity.stamp = *stamp;
  const auto fd = OpenRegular(path, 0);
  if (!fd) return fd.error();
  auto hash = HashAndClose(*fd, path);
  if (!hash) return hash.error();
  identity.hash = std::move(*hash);
  return identity;
}

Result<std::string> HashOfFile(const std::string& path) {
  // O_NOFOLLOW bars a link only as the last part of the path; linked directories before it are
  // still followed.
  const auto fd = OpenRegular(path, O_NOFOLLOW);
  if (!fd) return fd.error();
  return HashAndClose(*fd, path);
}

}  // namespace lumetry
