/*
 * Checks and completes the address a gallery is published at, working on the text alone without
 * looking anything up. BaseUrlProblem returns the first problem it meets, and BaseUrlFolder
 * prepares an accepted address for having file names appended.
 */
#include "gallery/settings/gallery_settings.h"

#include "base/text.h"

namespace lumetry {

std::optional<std::string> BaseUrlProblem(std::string_view url) {
  if (url.empty()) return std::nullopt;
  const std::string lower = ToLowerAscii(url.substr(0, 8));
  const std::size_t scheme = lower.starts_with("https://")  ? 8
                             : lower.starts_with("http://") ? 7
                                                            : 0;
  if (scheme == 0) return "must be an absolute address that starts with https:// or http://";
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) {
      return "must be written in printable ASCII, without blanks (percent-encode the rest)";
    }
    if (std::string_view("\"'<>\\`^{}|").find(c) != std::string_view::npos) {
      return std::string("must not hold ") + c + " (percent-encode it)";
    }
    if (c == '?' || c == '#') return "must not hold a query (?) or a fragment (#)";
  }
  const std::string_view rest = url.substr(scheme);
  const std::size_t hostEnd = rest.find('/');
  // Without a slash hostEnd is npos, and substr then takes the whole rest as the host.
  const std::string_view host = rest.substr(0, hostEnd);
  if (host.empty() || host.find('@') != std::string_view::npos) {
    return "must name the host the gallery is published on (https://example.org/photos/)";
  }
  return std::nullopt;
}

std::string BaseUrlFolder(std::string_view url) {
  std::string folder(url);
  // The empty address stays empty, since a lone "/" would no longer mean that none was given.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace lumetry
