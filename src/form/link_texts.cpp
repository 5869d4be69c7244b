/*
 * Shapes a run's link texts and progress value; both link texts go through one shortening, so
 * neither passes 40 bytes.
 */
#include "form/link_texts.h"

#include "base/text.h"

namespace lumetry {

std::string ShortenLinkText(std::string_view text) {
  constexpr std::size_t kKeep = 37;
  if (text.size() <= kKeep) return std::string(text);
  // A 50-byte text loses its first 13 bytes here, more if the cut falls inside a character.
  std::string_view tail = text.substr(text.size() - kKeep);
  // Drop UTF-8 continuation bytes so the text starts on a whole character.
  while (!tail.empty() && (static_cast<unsigned char>(tail.front()) & 0xC0) == 0x80) {
    tail.remove_prefix(1);
  }
  return "..." + std::string(tail);
}

std::string ViewLinkText(std::string_view pagePath) { return ShortenLinkText(pagePath); }

std::string EditLinkText(std::string_view editorName, std::string_view pagePath) {
  return ShortenLinkText(
      CollapseSeparatorRuns(std::string(editorName) + " " + std::string(pagePath)));
}

int ProgressPosition(int done, int total) {
  if (total <= 0) return 0;
  // The cast drops the fraction: 2 of 3 gives 66.
  return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

}  // namespace lumetry
