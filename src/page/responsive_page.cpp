// The Responsive page. Unlike the five older pages it is a whole HTML5 document: it declares its
// character set and viewport, sizes every thumbnail so that nothing moves while they load, and
// keeps working with scripts off, where each thumbnail is a plain link to its medium copy.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "base/text.h"
#include "page/page_writer.h"

namespace lumetry::page {
namespace {

void Emit(std::string& out, std::string_view text) { AppendWithCrLf(out, text); }

// Between thumbnails, in CSS pixels.
constexpr int kGap = 6;

// How many thumbnails load at once, before the lazy ones: about a screenful on a wide screen.
constexpr std::size_t kEagerRows = 4;

// The height a row of thumbnails starts from on a wide screen, before it grows to the page's
// width: low enough that a thumbnail of `smallWidth` on its longer side stays sharp as its row
// grows, but never so low that the photos are hard to make out.
long long RowHeight(int smallWidth) { return std::max(100LL, std::max(smallWidth, 1) * 2LL / 5); }

// `text` as valid UTF-8 without control characters, for text the page shows.
std::string ReadableText(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const std::size_t length = Utf8SequenceLength(text);
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      text.remove_prefix(1);
      continue;
    }
    const auto lead = static_cast<std::uint8_t>(text[0]);
    const bool c1 = length == 2 && lead == 0xC2 && static_cast<std::uint8_t>(text[1]) < 0xA0;
    if (lead < 0x20 || lead == 0x7F || c1) {
      out += ' ';
    } else {
      out += text.substr(0, length);
    }
    text.remove_prefix(length);
  }
  return out;
}

// The character the entity at the start of `text` stands for, as UTF-8, and the entity's
// length; nothing for text that does not start with one of the entities markup in a title
// would use (the five of XML and numeric ones).
std::optional<std::pair<std::string, std::size_t>> Entity(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
  for (const auto& [entity, character] : kNamed) {
    if (text.starts_with(entity)) return std::pair(std::string(character), entity.size());
  }
  if (!text.starts_with("&#")) return std::nullopt;
  const bool hex = text.size() > 2 && (text[2] == 'x' || text[2] == 'X');
  const std::size_t digits = hex ? 3 : 2;
  const std::size_t end = text.find(';', digits);
  if (end == std::string_view::npos || end == digits || end > digits + 8) return std::nullopt;
  std::uint32_t code = 0;
  const auto [at, error] =
      std::from_chars(text.data() + digits, text.data() + end, code, hex ? 16 : 10);
  if (error != std::errc{} || at != text.data() + end) return std::nullopt;
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  std::string utf8;
  AppendUtf8(utf8, code);
  return std::pair(std::move(utf8), end + 1);
}

// The title as plain text for the document's <title> and the link preview: its markup dropped,
// its entities read as the characters they stand for, blanks run together.
std::string PlainTitle(std::string_view title) {
  std::string plain;
  bool inTag = false;
  for (std::size_t i = 0; i < title.size(); ++i) {
    const char c = title[i];
    if (c == '<') inTag = true;
    if (!inTag) {
      if (const auto entity = c == '&' ? Entity(title.substr(i)) : std::nullopt) {
        plain += entity->first;
        i += entity->second - 1;
      } else {
        plain += c;
      }
    }
    if (c == '>') inTag = false;
  }
  std::string out;
  for (const char c : ReadableText(plain)) {
    if (c == ' ' || c == '\t') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// A language tag is letters, digits and hyphens; anything else gives English.
std::string LanguageTag(std::string_view language) {
  const bool plain = !language.empty() && language.size() <= 35 &&
                     std::all_of(language.begin(), language.end(), [](char c) {
                       return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '-';
                     });
  return plain ? std::string(language) : "en";
}

// The trail's and the album tiles' rules, only on a page that has them.
void EmitAlbumStyle(std::string& out) {
  Emit(out, ".trail { margin: 0 0 16px; overflow-wrap: anywhere; }\n");
  Emit(out, ".trail a { text-decoration: none; }\n");
  Emit(out, ".trail a:hover, .trail a:focus-visible { text-decoration: underline; }\n");
  Emit(out,
       ".albums { list-style: none; margin: 0 0 32px; padding: 0; display: grid; gap: 20px 16px;"
       "\n  grid-template-columns: repeat(auto-fill, minmax(min(calc(50% - 8px), 240px), 1fr)); "
       "}\n");
  Emit(out,
       ".albums a { display: block; color: inherit; text-decoration: none; line-height: 1.35;"
       " overflow-wrap: anywhere; border-radius: 6px; }\n");
  Emit(out,
       ".albums .cover { display: block; width: 100%; height: auto; aspect-ratio: 3 / 2;"
       " object-fit: cover; border-radius: 6px; background: var(--tile); }\n");
  Emit(out, ".albums .name { display: block; margin-top: 8px; font-weight: 600; }\n");
  Emit(out,
       ".albums a:hover .name, .albums a:focus-visible .name { text-decoration: underline; }\n");
  Emit(out, ".albums .about { display: block; color: var(--muted); font-size: 0.875rem; }\n");
  Emit(out, ".albums a:focus-visible { outline: 3px solid var(--focus); outline-offset: 4px; }\n");
  Emit(out,
       ".pages { margin: 24px 0 0; display: flex; flex-wrap: wrap; gap: 4px 12px;"
       " justify-content: center; }\n");
  Emit(out, ".pages a, .pages span { padding: 4px 2px; }\n");
}

// Each thumbnail's item grows from its width at the row's height, in proportion to its shape, so
// that the thumbnails of a row share one height and the row fills the page's width; the filler
// after the last one takes the room the last row leaves, which keeps its thumbnails at the
// height a row starts from.
void EmitStyle(std::string& out, const PageText& text, bool albums) {
  Emit(out, "<style>\n");
  Emit(out,
       ":root { color-scheme: light dark; --page: #fafafa; --text: #1b1b1b; --muted: #4a4a4a;"
       " --tile: #e6e6e6; --link: #0b57d0; --focus: #0b57d0;\n  --row: min(" +
           std::to_string(RowHeight(text.smallWidth)) + "px, 25vw); }\n");
  Emit(out,
       "@media (prefers-color-scheme: dark) { :root { --page: #121212; --text: #ececec;"
       " --muted: #bdbdbd; --tile: #262626; --link: #8ab4f8; --focus: #8ab4f8; } }\n");
  Emit(out, "*, *::before, *::after { box-sizing: border-box; }\n");
  Emit(out,
       "body { margin: 0; padding: 24px clamp(12px, 3vw, 48px) 40px; background: var(--page);"
       " color: var(--text);\n  font: 16px/1.5 system-ui, -apple-system, \"Segoe UI\", Roboto,"
       " sans-serif; }\n");
  Emit(out, "a { color: var(--link); }\n");
  Emit(out, "header { margin: 0 0 24px; overflow-wrap: anywhere; }\n");
  Emit(out,
       "h1 { margin: 0 0 8px; font-size: clamp(1.6rem, 1.2rem + 1.5vw, 2.4rem);"
       " line-height: 1.2; }\n");
  Emit(out, ".description { max-width: 70ch; color: var(--muted); font-size: 1.05rem; }\n");
  Emit(out, "img { max-width: 100%; height: auto; }\n");
  Emit(out,
       ".gallery { list-style: none; margin: 0; padding: 0; display: flex; flex-wrap: wrap;"
       " gap: " +
           std::to_string(kGap) + "px; }\n");
  Emit(out, ".gallery::after { content: \"\"; flex: 1000000 1 0px; }\n");
  Emit(out,
       ".gallery li { flex-grow: calc(var(--w) / var(--h));"
       " flex-basis: calc(var(--w) / var(--h) * var(--row)); min-width: 0; }\n");
  Emit(out,
       ".gallery a { display: block; border-radius: 4px; overflow: hidden;"
       " background: var(--tile); }\n");
  Emit(out, ".gallery picture, .gallery img { display: block; width: 100%; height: auto; }\n");
  Emit(out, ".gallery a:focus-visible { outline: 3px solid var(--focus); outline-offset: 2px; }\n");
  Emit(out,
       ".visually-hidden { position: absolute; width: 1px; height: 1px; margin: -1px; padding: 0;"
       " overflow: hidden; clip-path: inset(50%); white-space: nowrap; border: 0; }\n");
  Emit(out,
       "@media (prefers-reduced-motion: reduce) { *, *::before, *::after {"
       " animation: none !important; transition: none !important;"
       " scroll-behavior: auto !important; } }\n");
  if (albums) EmitAlbumStyle(out);
  Emit(out, "</style>\n");
}

// The trail from the top down to this album, each album above a link to its page.
void EmitTrail(std::string& out, const AlbumNavigation& navigation) {
  std::string trail = "<nav class=\"trail\" aria-label=\"Albums\">";
  for (std::size_t i = 0; i < navigation.trail.size(); ++i) {
    const AlbumLink& above = navigation.trail[i];
    trail += "<a href=\"" + above.href + "\">" + AlbumLabel(above) + "</a> / ";
    if (i == 0 && navigation.trailLeftOut > 0) trail += "\u2026 / ";
  }
  trail += "<span aria-current=\"page\">" + AlbumLabel(navigation.here) + "</span></nav>\n";
  Emit(out, trail);
}

// A thumbnail's alt text: the photo's title, else its caption, else its name.
std::string AltText(const PagePhoto& photo) {
  if (!photo.title.empty()) return ShownText(photo.title);
  if (!photo.caption.empty()) return ShownText(photo.caption);
  return AltTextFor(photo.name);
}

// What the viewer shows under a photo, as attributes of its link, each only where there is
// something to show. The viewer's script puts them in as text.
std::string PhotoTextAttributes(const PagePhoto& photo) {
  std::string attributes;
  for (const auto& [name, text] : {std::pair("data-title", &photo.title),
                                   {"data-caption", &photo.caption},
                                   {"data-exposure", &photo.exposure}}) {
    if (!text->empty()) attributes += std::string(" ") + name + "=\"" + ShownText(*text) + "\"";
  }
  return attributes;
}

// A link as a candidate of a srcset, where a blank ends the address and commas part the
// candidates: both are escaped.
std::string CandidateLink(std::string_view link) {
  std::string out;
  for (const char c : link) {
    if (c == ' ') {
      out += "%20";
    } else if (c == ',') {
      out += "%2C";
    } else {
      out += c;
    }
  }
  return out;
}

// The media types of a photo's choices, in the order offered.
std::vector<std::string> ChoiceTypes(const PagePhoto& photo) {
  std::vector<std::string> types;
  for (const CopyChoice& choice : photo.choices) {
    if (std::find(types.begin(), types.end(), choice.type) == types.end()) {
      types.push_back(choice.type);
    }
  }
  return types;
}

// The thumbnails of one type, by density: "small-avif/a.jpg.avif 1x, small@2x-avif/a.jpg.avif
// 2x"; for JPEG, the copy at density 1 first.
std::string ThumbnailCandidates(const PagePhoto& photo, const std::string& type,
                                const std::string& link) {
  std::string candidates = type == "image/jpeg" ? "small/" + CandidateLink(link) + " 1x" : "";
  for (const CopyChoice& choice : photo.choices) {
    if (choice.type != type || choice.small.empty()) continue;
    if (!candidates.empty()) candidates += ", ";
    candidates += CandidateLink(choice.small) + " " + std::to_string(choice.density) + "x";
  }
  return candidates;
}

// Whether the photo has a thumbnail of `type` at every density it has a JPEG one at. A browser
// takes the thumbnail from the first <source> whose type it shows: one short of a density would
// leave a sharper screen with a coarse thumbnail, so such a type offers none.
bool HasEveryThumbnail(const PagePhoto& photo, const std::string& type) {
  auto has = [&](int density) {
    return std::any_of(photo.choices.begin(), photo.choices.end(), [&](const CopyChoice& c) {
      return c.type == type && c.density == density && !c.small.empty();
    });
  };
  return has(1) &&
         std::all_of(photo.choices.begin(), photo.choices.end(), [&](const CopyChoice& choice) {
           return choice.type != "image/jpeg" || has(choice.density);
         });
}

// The medium copies of one type, by width: "medium/a.jpg 500w, medium@2x/a.jpg 1000w". At a
// density where the type has no copy (one no smaller than the JPEG copy is not kept) the JPEG
// copy stands in: the viewer's list is an image's srcset, whose candidates may be of any type.
// A copy no wider than the one before (a photo too small for a larger copy) is left out: two
// candidates of one width are one too many.
std::string MediumCandidates(const PagePhoto& photo, const std::string& type,
                             const std::string& link) {
  std::map<int, std::pair<std::string, int>> byDensity = {
      {1, {"medium/" + CandidateLink(link), photo.mediumWidth}}};
  for (const std::string& kind : {std::string("image/jpeg"), type}) {
    for (const CopyChoice& choice : photo.choices) {
      if (choice.type != kind || choice.medium.empty()) continue;
      byDensity[choice.density] = {CandidateLink(choice.medium), choice.mediumWidth};
    }
  }
  std::string candidates;
  int widest = 0;
  for (const auto& [density, candidate] : byDensity) {
    if (widest > 0 && candidate.second <= widest) continue;
    if (!candidates.empty()) candidates += ", ";
    candidates += candidate.first + " " + std::to_string(candidate.second) + "w";
    widest = candidate.second;
  }
  return candidates;
}

// Whether the photo has a medium copy of `type`, for the viewer.
bool HasMedium(const PagePhoto& photo, const std::string& type) {
  return std::any_of(photo.choices.begin(), photo.choices.end(), [&](const CopyChoice& choice) {
    return choice.type == type && !choice.medium.empty();
  });
}

// The attribute of the link naming the medium copies of a type, for the viewer.
std::string MediumAttribute(const std::string& type) {
  if (type == "image/jpeg") return "data-pswp-srcset";
  return "data-" + type.substr(type.find('/') + 1) + "-srcset";
}

// Links to the other pages of an album split over several.
void EmitPageLinks(std::string& out, const AlbumNavigation& navigation) {
  const int page = navigation.page;
  std::string line = "<nav class=\"pages\" aria-label=\"Pages\">";
  if (page > 1) line += "<a href=\"" + PageFileName(page - 1) + "\" rel=\"prev\">Previous</a> ";
  for (int other = 1; other <= navigation.pages; ++other) {
    line += other == page
                ? "<span aria-current=\"page\">" + std::to_string(other) + "</span> "
                : "<a href=\"" + PageFileName(other) + "\">" + std::to_string(other) + "</a> ";
  }
  if (page < navigation.pages) {
    line += "<a href=\"" + PageFileName(page + 1) + "\" rel=\"next\">Next</a>";
  }
  while (line.back() == ' ') line.pop_back();
  Emit(out, line + "</nav>\n");
}

// A day as "2024-06-01" is written into the page; anything else is not.
bool IsDay(std::string_view day) {
  if (day.size() != 10 || day[4] != '-' || day[7] != '-') return false;
  for (std::size_t i = 0; i < day.size(); ++i) {
    if (i != 4 && i != 7 && (day[i] < '0' || day[i] > '9')) return false;
  }
  return true;
}

// When an album's photos were taken: one day, or the first and the last.
std::string TakenSpan(const AlbumLink& album) {
  if (!IsDay(album.firstTaken) || !IsDay(album.lastTaken)) return "";
  auto day = [](const std::string& day) {
    return "<time datetime=\"" + day + "\">" + day + "</time>";
  };
  if (album.firstTaken == album.lastTaken) return day(album.firstTaken);
  return day(album.firstTaken) + " \u2013 " + day(album.lastTaken);
}

// The albums inside this one as tiles: the cover, the title, the count of photos and when they
// were taken.
void EmitAlbumTiles(std::string& out, const AlbumNavigation& navigation) {
  Emit(out, "<ul class=\"albums\">\n");
  for (const AlbumLink& album : navigation.albums) {
    std::string line = "<li><a href=\"" + album.href + "\">";
    if (!album.cover.empty()) {
      line += "<img class=\"cover\" src=\"" + album.cover + "\" width=\"" +
              std::to_string(album.coverWidth) + "\" height=\"" +
              std::to_string(album.coverHeight) + "\" alt=\"\">";
    } else {
      line += "<span class=\"cover\"></span>";
    }
    line += "<span class=\"name\">" + AlbumLabel(album) + "</span><span class=\"about\">" +
            std::to_string(album.photoCount) + (album.photoCount == 1 ? " photo" : " photos");
    if (const std::string span = TakenSpan(album); !span.empty()) line += " \u00b7 " + span;
    line += "</span></a></li>\n";
    Emit(out, line);
  }
  Emit(out, "</ul>\n");
}

}  // namespace

std::string ShownText(std::string_view text, bool asciiOnly) {
  std::string out;
  const std::string readable = ReadableText(text);
  if (!asciiOnly) {
    AppendMarkupEscaped(out, readable);
    return out;
  }
  std::string_view rest = readable;
  while (!rest.empty()) {
    const std::size_t length = Utf8SequenceLength(rest);  // whole: ReadableText made it valid
    if (length == 1) {
      AppendMarkupEscaped(out, rest.substr(0, 1));
    } else {
      const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(rest[i]) & 0xFF; };
      std::uint32_t code = byte(0) & (0xFF >> (length + 1));
      for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (byte(i) & 0x3F);
      out += "&#" + std::to_string(code) + ";";
    }
    rest.remove_prefix(length);
  }
  return out;
}

std::string AltTextFor(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  std::string out;
  AppendMarkupEscaped(out, ReadableText(name));
  return out;
}

std::string PhotoId(std::string_view name) { return CandidateLink(EncodeNameForLink(name)); }

// The canonical link and the tags a link preview is made from, of the page titled `title` (plain
// text) whose description is `description` (markup allowed, as on the page).
void EmitPreview(std::string& out, const std::string& title, std::string_view description,
                 const PublishedPage& published) {
  std::string said;
  AppendMarkupEscaped(said, PlainTitle(description));
  std::string escapedTitle, address, picture;
  AppendMarkupEscaped(escapedTitle, title);
  AppendMarkupEscaped(address, published.address);
  AppendMarkupEscaped(picture, published.picture);
  auto meta = [&out](std::string_view attribute, std::string_view name, const std::string& value) {
    Emit(out, "<meta " + std::string(attribute) + "=\"" + std::string(name) + "\" content=\"" +
                  value + "\">\n");
  };
  Emit(out, "<link rel=\"canonical\" href=\"" + address + "\">\n");
  meta("property", "og:type", "website");
  meta("property", "og:title", escapedTitle);
  if (!said.empty()) meta("property", "og:description", said);
  meta("property", "og:url", address);
  if (!picture.empty()) {
    meta("property", "og:image", picture);
    if (published.pictureWidth > 0 && published.pictureHeight > 0) {
      meta("property", "og:image:width", std::to_string(published.pictureWidth));
      meta("property", "og:image:height", std::to_string(published.pictureHeight));
    }
  }
  meta("name", "twitter:card", picture.empty() ? "summary" : "summary_large_image");
  meta("name", "twitter:title", escapedTitle);
  if (!said.empty()) meta("name", "twitter:description", said);
  if (!picture.empty()) meta("name", "twitter:image", picture);
}

std::string WriteResponsivePage(const PageText& text, const ResponsivePage& page) {
  std::string out;
  Emit(out, "<!DOCTYPE html>\n");
  Emit(out, "<!-- Photo gallery produced with Lumetry -->\n");
  Emit(out, "<html lang=\"" + LanguageTag(page.language) + "\">\n");
  Emit(out, "<head>\n");
  Emit(out, "<meta charset=\"utf-8\">\n");
  Emit(out, "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
  std::string title = PlainTitle(text.title);
  if (title.empty()) title = PlainTitle(page.fallbackTitle);
  if (title.empty()) title = "Photos";
  std::string escapedTitle;
  AppendMarkupEscaped(escapedTitle, title);
  Emit(out, "<title>" + escapedTitle + "</title>\n");
  if (!page.published.address.empty()) EmitPreview(out, title, text.description, page.published);
  Emit(out, "<link rel=\"stylesheet\" href=\"" + page.viewerBase + "css/photoswipe.css\">\n");
  const AlbumNavigation& navigation = page.navigation;
  EmitStyle(out, text, !navigation.empty());
  Emit(out, "</head>\n");
  Emit(out, "<body>\n");
  if (!navigation.trail.empty()) EmitTrail(out, navigation);
  // The title and description go in as they are, so that markup in them takes effect, as on the
  // other pages. The pages of a tree of albums lead with a heading that shows: the album's
  // name where it has no title.
  const bool tree = !navigation.trail.empty() || !navigation.albums.empty();
  const std::string heading =
      !text.title.empty() ? ShownTitle(text.title) : (tree ? escapedTitle : std::string());
  if (!heading.empty() || !text.description.empty()) {
    Emit(out, "<header>\n");
    if (!heading.empty()) {
      Emit(out, "<h1>\n");
      Emit(out, heading);
      Emit(out, "\n</h1>\n");
    }
    if (!text.description.empty()) {
      Emit(out, "<div class=\"description\">\n");
      Emit(out, text.description);
      Emit(out, "\n</div>\n");
    }
    Emit(out, "</header>\n");
  }
  Emit(out, "<main>\n");
  // A page without a heading still needs one, for those who find their way by headings: the
  // one its <title> has, read out but not shown.
  if (heading.empty()) Emit(out, "<h1 class=\"visually-hidden\">" + escapedTitle + "</h1>\n");
  if (!navigation.albums.empty()) EmitAlbumTiles(out, navigation);
  const bool onlyAlbums = page.photos.empty() && !navigation.albums.empty();
  if (!onlyAlbums) {
    Emit(out, "<ul class=\"gallery\" data-slideshow-seconds=\"" +
                  std::to_string(std::max(page.slideshowSeconds, 1)) + "\">\n");
  }
  const std::size_t eager = kEagerRows * static_cast<std::size_t>(std::max(text.columns, 1));
  for (std::size_t i = 0; i < page.photos.size(); ++i) {
    const PagePhoto& photo = page.photos[i];
    const std::string link = EncodeNameForLink(photo.name);
    // The item's shape, from which the stylesheet sizes it; a square where the size is unknown.
    const bool sized = photo.smallWidth > 0 && photo.smallHeight > 0;
    const std::string item = "<li style=\"--w:" + std::to_string(sized ? photo.smallWidth : 1) +
                             ";--h:" + std::to_string(sized ? photo.smallHeight : 1) +
                             "\"><a id=\"" + PhotoId(photo.name) + "\" href=\"medium/" + link +
                             "\"";
    if (photo.choices.empty()) {
      std::string line = item + " data-pswp-width=\"" + std::to_string(photo.mediumWidth) +
                         "\" data-pswp-height=\"" + std::to_string(photo.mediumHeight) + "\"" +
                         PhotoTextAttributes(photo) + "><img src=\"small/" + link + "\" width=\"" +
                         std::to_string(photo.smallWidth) + "\" height=\"" +
                         std::to_string(photo.smallHeight) + "\" alt=\"" + AltText(photo) + "\"";
      if (i >= eager) line += " loading=\"lazy\"";
      line += "></a></li>\n";
      Emit(out, line);
      continue;
    }
    // The viewer opens the largest medium copy's size, and the browser takes from each list the
    // copy the screen needs, in the first format it can show.
    int width = photo.mediumWidth;
    int height = photo.mediumHeight;
    for (const CopyChoice& choice : photo.choices) {
      if (choice.mediumWidth > width) {
        width = choice.mediumWidth;
        height = choice.mediumHeight;
      }
    }
    const std::vector<std::string> types = ChoiceTypes(photo);
    std::string line = item + " data-pswp-width=\"" + std::to_string(width) +
                       "\" data-pswp-height=\"" + std::to_string(height) + "\"";
    for (const std::string& type : types) {
      if (!HasMedium(photo, type)) continue;
      line += " " + MediumAttribute(type) + "=\"" + MediumCandidates(photo, type, link) + "\"";
    }
    if (std::find(types.begin(), types.end(), "image/jpeg") == types.end()) {
      line += " data-pswp-srcset=\"" + MediumCandidates(photo, "image/jpeg", link) + "\"";
    }
    line += PhotoTextAttributes(photo) + "><picture>";
    for (const std::string& type : types) {
      if (type == "image/jpeg" || !HasEveryThumbnail(photo, type)) continue;
      line += "<source type=\"" + type + "\" srcset=\"" + ThumbnailCandidates(photo, type, link) +
              "\">";
    }
    line += "<img src=\"small/" + link + "\" srcset=\"" +
            ThumbnailCandidates(photo, "image/jpeg", link) + "\" width=\"" +
            std::to_string(photo.smallWidth) + "\" height=\"" + std::to_string(photo.smallHeight) +
            "\" alt=\"" + AltText(photo) + "\"";
    if (i >= eager) line += " loading=\"lazy\"";
    line += "></picture></a></li>\n";
    Emit(out, line);
  }
  if (!onlyAlbums) Emit(out, "</ul>\n");
  if (navigation.pages > 1) EmitPageLinks(out, navigation);
  Emit(out, "</main>\n");
  for (const std::string_view script :
       {std::string_view("photoswipe.umd.min.js"),
        std::string_view("photoswipe-lightbox.umd.min.js"), kViewerScriptName}) {
    Emit(out, "<script src=\"" + page.viewerBase + "js/" + std::string(script) + "\"></script>\n");
  }
  Emit(out, "</body>\n");
  Emit(out, "</html>\n");
  return out;
}

}  // namespace lumetry::page
