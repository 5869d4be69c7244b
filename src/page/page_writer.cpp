/*
 * Builds the older gallery pages, the LightBox2 layouts and the plain page, as strings by
 * appending markup piece by piece to one buffer. WritePage looks the template up and hands over to
 * one of the two page writers. Both share the row length, the title test and the album list, and
 * pass photo names through EncodeNameForLink before they go into a link. Markup text goes through
 * Emit, which sets the line ends, so new output should go that way too. The naming and link
 * helpers outside the anonymous namespace also serve the Responsive page's writer, which in turn
 * defines the ShownText used here.
 */
#include "page/page_writer.h"

#include <cstdint>

#include "base/text.h"

namespace lumetry::page {
namespace {

// The texts below use "\n" for a line end; Emit stores each as CR LF.
void Emit(std::string& out, std::string_view text) { AppendWithCrLf(out, text); }

// The value takes the same path as the markup around it, so line ends inside a description of
// several lines become CR LF as well.
void Emit(std::string& out, std::string_view before, std::string_view value,
          std::string_view after) {
  Emit(out, before);
  Emit(out, value);
  Emit(out, after);
}

// Writes one encoded name twice, for two addresses that differ only in the markup before them. The
// link bypasses Emit because EncodeNameForLink has already percent-encoded control bytes, which
// leaves no line end in it to convert.
void EmitPhotoLink(std::string& out, std::string_view before, const std::string& link,
                   std::string_view middle, std::string_view after) {
  Emit(out, before);
  out += link;
  Emit(out, middle);
  out += link;
  Emit(out, after);
}

bool HasTitleBlock(const PageText& text) {
  return !text.title.empty() || !text.description.empty();
}

// Photos per row; a record that slipped past the form's bounds still gives a page.
std::size_t RowLength(const PageText& text) {
  // Zero would make `count % perRow` divide by zero, and a negative number would turn into a huge
  // std::size_t; both become one photo per row.
  return text.columns > 0 ? static_cast<std::size_t>(text.columns) : 1;
}

// The value goes in unescaped, so markup in a title or description takes effect.
void EmitTextRow(std::string& out, std::string_view divClass, const std::string& value) {
  Emit(out, "     <tr>\n");
  Emit(out, "      <td>\n");
  Emit(out, "       <DIV class=\"", divClass, "\">\n");
  Emit(out, "        ", value, "\n");
  Emit(out, "       </DIV>\n");
  Emit(out, "      </td>\n");
  Emit(out, "     </tr>\n");
}

// The trail and the albums inside, above the photos of an older page: plain links in a block of
// their own, one album to a line with its count of photos.
void EmitAlbumList(std::string& out, const AlbumNavigation& navigation) {
  if (navigation.empty()) return;
  Emit(out, "<div class=\"ZELKO_GALLERY_ALBUMS\">\n");
  if (!navigation.trail.empty()) {
    std::string trail;
    for (std::size_t i = 0; i < navigation.trail.size(); ++i) {
      const AlbumLink& above = navigation.trail[i];
      trail += "<a href=\"" + above.href + "\">" + AlbumLabel(above, true) + "</a> &gt; ";
      // The mark for the albums left out follows the first link only: the top, then "…", then the
      // nearest albums above. It is a character reference because these pages declare no character
      // set.
      if (i == 0 && navigation.trailLeftOut > 0) trail += "&#8230; &gt; ";
    }
    Emit(out, trail + AlbumLabel(navigation.here, true) + "<br>\n");
  }
  // The href is inserted as it stands, so it has to arrive already encoded, as LinkForPath returns
  // it.
  for (const AlbumLink& album : navigation.albums) {
    Emit(out, "<a href=\"" + album.href + "\">" + AlbumLabel(album, true) + "</a> (" +
                  std::to_string(album.photoCount) + ")<br>\n");
  }
  // On page 2 of 3 the line reads "Page 2 of 3: < previous 1 2 3 next >", with the 2 as plain
  // text. The first page gets no previous link and the last no next link.
  if (navigation.pages > 1) {
    const int page = navigation.page;
    std::string line =
        "Page " + std::to_string(page) + " of " + std::to_string(navigation.pages) + ":";
    if (page > 1) line += " <a href=\"" + PageFileName(page - 1) + "\">&lt; previous</a>";
    for (int other = 1; other <= navigation.pages; ++other) {
      line += other == page
                  ? " " + std::to_string(other)
                  : " <a href=\"" + PageFileName(other) + "\">" + std::to_string(other) + "</a>";
    }
    if (page < navigation.pages) {
      line += " <a href=\"" + PageFileName(page + 1) + "\">next &gt;</a>";
    }
    Emit(out, line + "<br>\n");
  }
  Emit(out, "</div>\n\n");
}

// The caption LightBox2 shows for a photo, as an attribute of its link; nothing for a photo
// without one, so that such pages keep their bytes. LightBox2 puts the attribute's text into
// the page as markup: it is escaped twice, so that what reaches the page is the caption's text,
// never markup of its own.
std::string CaptionAttribute(const PhotoCaptions& captions, std::string_view name) {
  const auto found = captions.find(name);
  if (found == captions.end() || found->second.empty()) return {};
  // An "é" becomes &#233; in the inner call, and the outer call escapes that ampersand. The
  // browser undoes one layer when it reads the attribute, and the viewer's insertion as markup
  // undoes the other.
  return " data-title=\"" + ShownText(ShownText(found->second, true), true) + "\"";
}

// Links the page does not show to the photos of an album's other pages, so that the viewer
// steps on from this page's last photo to the next page's first, and back.
void EmitOtherPagesPhotos(std::string& out, const std::vector<std::string>& names,
                          const PhotoCaptions& captions) {
  if (names.empty()) return;
  Emit(out, "<div style=\"display: none\">\n");
  for (const std::string& name : names) {
    // The rel value must match that of the thumbnails' links in WriteLightBox2Page, since the
    // viewer steps only through links of the same group.
    Emit(out, "<a href=\"medium/" + EncodeNameForLink(name) + "\" rel=\"lightbox[collection]\"" +
                  CaptionAttribute(captions, name) + "></a>\n");
  }
  Emit(out, "</div>\n\n");
}

}  // namespace

std::string ShownTitle(std::string_view title) { return std::string(title); }

// The two branches differ in escaping: a title may carry markup, while a folder name is plain text
// and is escaped.
std::string AlbumLabel(const AlbumLink& album, bool asciiOnly) {
  return album.title.empty() ? ShownText(album.name, asciiOnly) : ShownTitle(album.title);
}

// Page 1, and any number below it, gives index.html; page 2 gives index-2.html.
std::string PageFileName(int page) {
  return page <= 1 ? "index.html" : "index-" + std::to_string(page) + ".html";
}

std::string LinkForPath(std::string_view path) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find(kSeparator, start);
    // Encoding name by name also catches a blank at the end of a folder's name, which would count
    // as an inner blank if the path were encoded whole. For the last name `slash` is npos, and
    // substr cuts the oversized length to what is left; after a trailing separator that is an
    // empty name.
    out += EncodeNameForLink(path.substr(start, slash - start));
    if (slash == std::string_view::npos) return out;
    out += '/';
    start = slash + 1;
  }
}

std::string EncodeNameForLink(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    // Plain char may be signed, so the range tests use the unsigned value, in which bytes of a
    // UTF-8 sequence are 0x80 and above rather than negative.
    const auto byte = static_cast<std::uint8_t>(c);
    // Browsers drop blanks at either end of a link and read a backslash as a slash, so those
    // would lead to another file (or, with two leading backslashes, to another site).
    const bool edgeBlank = c == ' ' && (i == 0 || i + 1 == name.size());
    // The percent sign must be in this list: a file named a%20b.jpg is linked as a%2520b.jpg,
    // which a browser decodes back to the real name. Without it the link would ask for "a b.jpg".
    const bool encode = byte < 0x20 || byte >= 0x7F || c == '"' || c == '\'' || c == '<' ||
                        c == '>' || c == '&' || c == '#' || c == '?' || c == '%' || c == ':' ||
                        c == '`' || c == '\\' || edgeBlank;
    if (encode) {
      out += '%';
      AppendHexByte(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::string WriteLightBox2Page(std::string_view variantName, const PageText& text,
                               std::span<const std::string> names, bool runEnabled,
                               const AlbumNavigation& navigation, const PhotoCaptions& captions) {
  // A name that is not a LightBox2 layout gives the first one.
  const TemplateInfo& named = FindTemplate(variantName);
  // FindTemplate answers an unknown name with the Simple entry, which is no LightBox2 layout, so
  // this falls back to the table's first entry. That entry must therefore stay a LightBox2 layout.
  const TemplateInfo& variant = named.lightBox2 ? named : kTemplates[0];
  std::string out;
  // The two layouts without options look at the run flag before anything else and leave the
  // page empty when the run was stopped.
  if (!variant.withOptions && !runEnabled) return out;

  // Each column counts as the thumbnail size plus 10, so the defaults give (100 + 10) * 5 = 550.
  // The cast comes first so that the sum and the product are computed in long long and large
  // settings do not overflow int.
  const std::string width =
      std::to_string((static_cast<long long>(text.smallWidth) + 10) * text.columns);
  const std::string columns = std::to_string(text.columns);

  Emit(out, "<!-- Photo gallery produced with Lumetry -->\n");
  if (variant.libraryInSubdirectories) {
    // The order of the scripts matters: scriptaculous builds on Prototype, and the viewer's script
    // needs both loaded before it.
    Emit(out, "<script type=\"text/javascript\" src=\"js/prototype.js\"></script>\n");
    Emit(out,
         "<script type=\"text/javascript\" "
         "src=\"js/scriptaculous.js?load=effects,builder\"></script>\n");
    Emit(out, "<script type=\"text/javascript\" src=\"js/lightbox.js\"></script>\n\n");
    Emit(out,
         "<link rel=\"stylesheet\" href=\"css/lightbox.css\" type=\"text/css\" media=\"screen\" "
         "/>\n\n");
  } else {
    Emit(out, "<script type=\"text/javascript\" src=\"prototype.js\"></script>\n");
    Emit(out,
         "<script type=\"text/javascript\" "
         "src=\"scriptaculous.js?load=effects,builder\"></script>\n");
    Emit(out, "<script type=\"text/javascript\" src=\"lightbox.js\"></script>\n\n");
    Emit(out,
         "<link rel=\"stylesheet\" href=\"lightbox.css\" type=\"text/css\" media=\"screen\" "
         "/>\n\n");
  }
  Emit(out, "<style type=\"text/css\">\n");
  Emit(out, ".ZELKO_GALLERY_TITLE {font-family: arial; font-size: 140%}\n");
  Emit(out, ".ZELKO_GALLERY_DESCRIPTION {font-family: arial;}\n");
  Emit(out, variant.withOptions ? ".ZELKO_GALLERY_TABLE {background-color: #CCCCCC}\n"
                                : ".ZELKO_GALLERY_TABLE {background-color: #FFFFFF}\n");
  Emit(out, ".ZELKO_PHOTO_TABLE {background-color: #FFFFFF}\n");
  if (variant.withOptions) Emit(out, ".ZELKO_OPTIONS {font-family: arial; font-size: 80%}\n");
  Emit(out, "</style>\n\n");
  EmitAlbumList(out, navigation);
  // The hidden links stand in page order around the visible ones, earlier pages here and later
  // pages after the table, because the viewer steps through links in the order they appear.
  EmitOtherPagesPhotos(out, navigation.earlier, captions);
  Emit(out, "<center>\n\n");
  Emit(out, " <table class=\"ZELKO_GALLERY_TABLE\" width=\"", width, "\">\n\n");

  if (HasTitleBlock(text)) {
    Emit(out, "  <tr class=\"ZELKO_GALLERY_ROW\">\n");
    Emit(out, "   <td class=\"ZELKO_GALLERY_CELL\" colspan=\"", columns, "\">\n");
    Emit(out, "    <table class=\"ZELKO_PHOTO_TABLE\" width=\"100%\">\n");
    if (!text.title.empty()) EmitTextRow(out, "ZELKO_GALLERY_TITLE", ShownTitle(text.title));
    if (!text.description.empty()) EmitTextRow(out, "ZELKO_GALLERY_DESCRIPTION", text.description);
    Emit(out, "    </table>\n");
    Emit(out, "   </td>\n");
    Emit(out, "  </tr>\n\n");
  }

  Emit(out, "  <tr class=\"ZELKO_GALLERY_ROW\">\n");
  Emit(out, "   <td class=\"ZELKO_GALLERY_CELL\" align=\"center\">\n\n");
  const std::size_t perRow = RowLength(text);
  std::size_t count = 0;
  for (const std::string& name : names) {
    // The flag does not change during the loop, so a stopped run writes the page's frame with no
    // photo at all, never with some of them.
    if (!runEnabled) break;
    const std::string link = EncodeNameForLink(name);
    Emit(out, variant.withOptions ? "    <table class=\"ZELKO_PHOTO_TABLE\">\n"
                                  : "    <table class=\"ZELKO_PHOTO_TABLE\" >\n");
    Emit(out, "     <tr class=\"ZELKO_PHOTO_ROW\">\n");
    Emit(out, "      <td class=\"ZELKO_PHOTO_CELL\" align=\"center\">\n");
    const std::string caption = CaptionAttribute(captions, name);
    EmitPhotoLink(out, "       <a href=\"medium/", link,
                  "\" rel=\"lightbox[collection]\"" + caption + "><IMG SRC=\"small/",
                  "\" border=\"0\"></a>\n");
    Emit(out, "      </td>\n");
    Emit(out, "     </tr>\n");
    if (variant.withOptions) {
      Emit(out, "     <tr class=\"ZELKO_PHOTO_ROW\">\n");
      Emit(out, "      <td class=\"ZELKO_PHOTO_CELL\" ALIGN=\"center\">\n");
      // The "view" link has a group of its own, so that the viewer does not meet each photo twice
      // in the thumbnails' group. The hidden links are not in it, so stepping from "view" stays on
      // this page. The "print" link has no folder before the name and so leads to the file beside
      // the page, in a new window or tab.
      EmitPhotoLink(out, "       <a href=\"medium/", link,
                    "\" rel=\"lightbox[collection_path2]\"" + caption +
                        " class=\"ZELKO_OPTIONS\">view</a> <a href=\"",
                    "\" target=\"_blank\" class=\"ZELKO_OPTIONS\">print</A>\n");
      Emit(out, "      </td>\n");
      Emit(out, "     </tr>\n");
    }
    Emit(out, "    </table>\n\n");
    Emit(out, "   </td>\n");

    ++count;
    // Leaving before the row test keeps a full last row from being followed by an empty one. With
    // 10 photos in rows of 5, a new row opens after the fifth photo but not after the tenth.
    if (count == names.size()) break;
    if (count % perRow == 0) {
      Emit(out, "  </tr>\n");
      Emit(out, "  <tr class=\"ZELKO_GALLERY_ROW\">\n");
    }
    // Opens the cell for the next photo; the first photo's cell was opened before the loop.
    Emit(out, "   <td class=\"ZELKO_GALLERY_CELL\" align=\"center\">\n\n");
  }
  Emit(out, "  </tr>\n");
  Emit(out, " </table>\n\n");
  Emit(out, "</center>\n");
  // The extra blank line appears only when links follow, so a page without later pages keeps its
  // bytes.
  if (!navigation.later.empty()) Emit(out, "\n");
  EmitOtherPagesPhotos(out, navigation.later, captions);
  return out;
}

// Uses only the trail, albums and page numbers of the navigation: with no viewer to step through
// them, the photos of other pages are not linked. A stopped run still gives the heading and the
// empty frame.
std::string WriteSimplePage(const PageText& text, std::span<const std::string> names,
                            bool runEnabled, const AlbumNavigation& navigation) {
  std::string out;
  Emit(out, "<!-- Photo gallery produced with Lumetry -->\n");
  if (HasTitleBlock(text)) {
    Emit(out, "<style type=\"text/css\">\n");
    Emit(out, ".ZELKO_GALLERY_TITLE {font-family: arial; font-size: 140%}\n");
    Emit(out, ".ZELKO_GALLERY_DESCRIPTION {font-family: arial;}\n");
    Emit(out, "</style>\n\n");
  }
  if (!text.title.empty()) {
    Emit(out, "<div class=\"ZELKO_GALLERY_TITLE\">\n");
    Emit(out, "", ShownTitle(text.title), "\n");
    Emit(out, "</div>\n");
  }
  if (!text.description.empty()) {
    Emit(out, "<div class=\"ZELKO_GALLERY_DESCRIPTION\">\n");
    Emit(out, "", text.description, "\n");
    Emit(out, "</div>\n\n");
  }
  EmitAlbumList(out, navigation);
  Emit(out, "<center>\n\n");
  const std::size_t perRow = RowLength(text);
  std::size_t count = 0;
  for (const std::string& name : names) {
    if (!runEnabled) break;
    EmitPhotoLink(out, " <a href=\"medium/", EncodeNameForLink(name), "\"><IMG SRC=\"small/",
                  "\" border=\"0\"></a>\n");
    ++count;
    // A break goes between rows only: 10 photos in rows of 5 get one after the fifth and none
    // after the tenth.
    if (count < names.size() && count % perRow == 0) {
      Emit(out, "  <BR>\n");
    }
  }
  Emit(out, "\n</center>\n");
  return out;
}

// Notes the Simple entry while searching, so one pass finds both the match and the fallback. The
// reference points into the constant table and stays valid for the whole run.
const TemplateInfo& FindTemplate(std::string_view name) {
  const TemplateInfo* simple = nullptr;
  for (const TemplateInfo& info : kTemplates) {
    if (info.name == name) return info;
    if (info.name == "Simple") simple = &info;
  }
  // Relies on the table holding an entry named exactly "Simple"; renaming it there without
  // changing the test above would leave this pointer null.
  return *simple;
}

// Only the lightBox2 flag decides, so Simple, Responsive and unknown names all reach
// WriteSimplePage, and the captions are dropped there. The first-layout fallback in
// WriteLightBox2Page thus matters only to code that calls it directly.
std::string WritePage(std::string_view templateName, const PageText& text,
                      std::span<const std::string> names, bool runEnabled,
                      const AlbumNavigation& navigation, const PhotoCaptions& captions) {
  if (FindTemplate(templateName).lightBox2) {
    return WriteLightBox2Page(templateName, text, names, runEnabled, navigation, captions);
  }
  return WriteSimplePage(text, names, runEnabled, navigation);
}

}  // namespace lumetry::page
