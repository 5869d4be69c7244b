// What a photo is, as far as its copies care: its stamp and a hash of its bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/files.h"
#include "base/result.h"

namespace lumetry {

struct PhotoIdentity {
  FileStamp stamp;   // taken before the bytes were read; a linked photo's is its target's
  std::string hash;  // PhotoHash of the bytes
};

// A 128-bit hash of `bytes` (XXH3), as 32 lower-case hexadecimal digits.
std::string PhotoHash(std::span<const std::uint8_t> bytes);

// The identity of the photo at `path`, read in pieces so that a large photo costs no memory.
// Only a regular file is read. The stamp is taken first: if the photo changes while it is read,
// the stamp is the older one, and a later look sees that it changed.
Result<PhotoIdentity> IdentifyPhoto(const std::string& path);

// PhotoHash of the bytes of the regular file at `path`, read in pieces; never through a link,
// which is not the file a caller looked at (a copy's stamp is the link's own).
Result<std::string> HashOfFile(const std::string& path);

}  // namespace lumetry
