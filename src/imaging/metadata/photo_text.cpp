#include "imaging/metadata/photo_text.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <exiv2/webpimage.hpp>
#include <memory>
#include <mutex>
#include <vector>

#include "base/text.h"
#include "imaging/codecs/codec.h"
#include "imaging/decode_watch.h"
#include "imaging/metadata/metadata_blocks.h"

namespace lumetry::imaging {
namespace {

// Exiv2's XMP toolkit is set up once for the process, with a lock for the threads that read at
// once; its messages about damaged metadata would only repeat what a reader cannot act on.
std::mutex xmpLock;

void LockXmp(void*, bool lock) {
  if (lock) {
    xmpLock.lock();
  } else {
    xmpLock.unlock();
  }
}

void SetUpExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize(LockXmp, nullptr);
  });
}

std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) AppendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

// UTF-16, in little-endian byte order unless told otherwise or a byte-order mark says so; a
// lone surrogate becomes U+FFFD, and a NUL ends the text.
std::string Utf16ToUtf8(std::span<const std::uint8_t> bytes, bool littleEndian = true) {
  if (bytes.size() >= 2 &&
      ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff))) {
    littleEndian = bytes[0] == 0xff;
    bytes = bytes.subspan(2);
  }
  auto unitAt = [&](std::size_t i) -> std::uint32_t {
    return littleEndian ? bytes[i] | (bytes[i + 1] << 8) : (bytes[i] << 8) | bytes[i + 1];
  };
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    std::uint32_t unit = unitAt(i);
    if (unit == 0) break;
    if (unit >= 0xd800 && unit <= 0xdbff && i + 3 < bytes.size()) {
      const std::uint32_t low = unitAt(i + 2);
      if (low >= 0xdc00 && low <= 0xdfff) {
        AppendUtf8(out, 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00));
        i += 2;
        continue;
      }
    }
    if (unit >= 0xd800 && unit <= 0xdfff) unit = 0xfffd;
    AppendUtf8(out, unit);
  }
  return out;
}

// Blanks and NULs off both ends; the empty string for a text of nothing else.
std::string Trimmed(std::string_view text) {
  auto blank = [](char c) { return c == '\0' || std::isspace(static_cast<unsigned char>(c)); };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// Keeps `text` as the one found for `slot` when nothing was found before it and it says
// something.
void Offer(std::optional<FoundText>& slot, const std::string& text, std::string_view from) {
  if (!slot) slot = AsFoundText(text, from);
}

void ReadXmp(const Exiv2::XmpData& xmp, PhotoText& found) {
  auto langAlt = [&](const char* key) -> std::string {
    const auto it = xmp.findKey(Exiv2::XmpKey(key));
    if (it == xmp.end()) return {};
    // A text as it is: Exiv2 writes a struct's or an array's as its kind (type="Struct").
    if (const auto* text = dynamic_cast<const Exiv2::XmpTextValue*>(&it->value())) {
      return text->value_;
    }
    if (it->value().typeId() != Exiv2::langAlt) return it->toString();
    const auto& alternatives = static_cast<const Exiv2::LangAltValue&>(it->value()).value_;
    if (alternatives.empty()) return {};
    const auto preferred = alternatives.find("x-default");
    return preferred != alternatives.end() ? preferred->second : alternatives.begin()->second;
  };
  Offer(found.title, langAlt("Xmp.dc.title"), "XMP dc:title");
  Offer(found.caption, langAlt("Xmp.dc.description"), "XMP dc:description");
}

void ReadIptc(const Exiv2::IptcData& iptc, PhotoText& found) {
  const auto charset = iptc.findKey(Exiv2::IptcKey("Iptc.Envelope.CharacterSet"));
  const bool declaredUtf8 = charset != iptc.end() && charset->toString() == "\x1b%G";
  auto text = [&](const char* key) -> std::string {
    const auto it = iptc.findKey(Exiv2::IptcKey(key));
    if (it == iptc.end()) return {};
    std::string value = it->toString();
    return declaredUtf8 || IsValidUtf8(value) ? value : Latin1ToUtf8(value);
  };
  Offer(found.title, text("Iptc.Application2.ObjectName"), "IPTC Object Name");
  Offer(found.title, text("Iptc.Application2.Headline"), "IPTC Headline");
  Offer(found.caption, text("Iptc.Application2.Caption"), "IPTC Caption-Abstract");
}

const Exiv2::Exifdatum* FindExif(const Exiv2::ExifData& exif, const char* key) {
  const auto it = exif.findKey(Exiv2::ExifKey(key));
  return it == exif.end() ? nullptr : &*it;
}

std::string WindowsText(const Exiv2::ExifData& exif, const char* key) {
  const Exiv2::Exifdatum* datum = FindExif(exif, key);
  if (!datum || datum->size() == 0) return {};
  std::vector<std::uint8_t> bytes(datum->size());
  datum->copy(bytes.data(), Exiv2::littleEndian);
  return Utf16ToUtf8(bytes);
}

// An EXIF ASCII text: UTF-8 as most programs now write it, else Latin-1.
std::string AsciiText(const Exiv2::ExifData& exif, const char* key) {
  const Exiv2::Exifdatum* datum = FindExif(exif, key);
  if (!datum) return {};
  std::string value = datum->toString();
  return IsValidUtf8(value) ? value : Latin1ToUtf8(value);
}

// UserComment starts with eight bytes that name its character set: ASCII, UNICODE (UTF-16 in
// the file's byte order), JIS, or none.
std::string UserComment(const Exiv2::ExifData& exif, Exiv2::ByteOrder order) {
  const Exiv2::Exifdatum* datum = FindExif(exif, "Exif.Photo.UserComment");
  if (!datum) return {};
  const auto* comment = dynamic_cast<const Exiv2::CommentValue*>(&datum->value());
  if (!comment) return {};
  switch (comment->charsetId()) {
    case Exiv2::CommentValue::ascii:
    case Exiv2::CommentValue::undefined: {
      std::string value = comment->comment();
      return IsValidUtf8(value) ? value : Latin1ToUtf8(value);
    }
    case Exiv2::CommentValue::unicode: {
      const std::string& raw = comment->value_;  // the eight bytes of the character set first
      if (raw.size() <= 8) return {};
      return Utf16ToUtf8(
          std::span(reinterpret_cast<const std::uint8_t*>(raw.data()) + 8, raw.size() - 8),
          order != Exiv2::bigEndian);
    }
    default:
      return {};  // JIS: not a text this reader takes
  }
}

// "YYYY:MM:DD HH:MM:SS", with sub-seconds ("123") and an offset ("+02:00") when given.
std::optional<TakenAt> ParseTaken(const std::string& when, const std::string& subSeconds,
                                  const std::string& offset) {
  int year, month, day, hour, minute, second;
  char tail;
  if (std::sscanf(when.c_str(), "%4d:%2d:%2d %2d:%2d:%2d%c", &year, &month, &day, &hour, &minute,
                  &second, &tail) != 6) {
    return std::nullopt;
  }
  if (year < 1800 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 60) {
    return std::nullopt;  // also the blank dates ("0000:00:00 00:00:00") cameras write
  }
  TakenAt taken;
  // A day past the month's end (the 31st of April) counts on into the next month.
  const std::chrono::sys_days date{std::chrono::year{year} / month / 1};
  taken.seconds = (date.time_since_epoch().count() + day - 1) * std::int64_t{86400} + hour * 3600 +
                  minute * 60 + second;
  const std::string digits = Trimmed(subSeconds);
  if (!digits.empty() && digits.size() <= 9 &&
      std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    taken.nanos = std::stoi(digits);
    for (std::size_t i = digits.size(); i < 9; ++i) taken.nanos *= 10;
  }
  int offsetHours, offsetMinutes;
  char sign;
  if (std::sscanf(offset.c_str(), "%c%2d:%2d", &sign, &offsetHours, &offsetMinutes) == 3 &&
      (sign == '+' || sign == '-') && offsetHours <= 14 && offsetMinutes <= 59) {
    const int shift = offsetHours * 3600 + offsetMinutes * 60;
    taken.seconds -= sign == '+' ? shift : -shift;
  }
  char shown[32];
  std::snprintf(shown, sizeof shown, "%04d-%02d-%02d %02d:%02d", year, month, day, hour, minute);
  taken.shown = shown;
  return taken;
}

// A number as people write it: no trailing zeros, at most `decimals` after the point.
std::string Plain(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string out = text;
  if (out.find('.') != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  return out;
}

double RationalOf(const Exiv2::Exifdatum& datum) {
  const Exiv2::Rational r = datum.toRational();
  return r.second == 0 ? 0 : static_cast<double>(r.first) / r.second;
}

Exposure ReadExposure(const Exiv2::ExifData& exif) {
  Exposure exposure;
  std::string make = Trimmed(AsciiText(exif, "Exif.Image.Make"));
  std::string model = Trimmed(AsciiText(exif, "Exif.Image.Model"));
  // Most models name their maker already ("Canon EOS R6"); others do not ("ILCE-7M3").
  auto startsWithMaker = [&] {
    if (make.empty()) return true;
    const std::string first = make.substr(0, make.find(' '));
    return model.size() >= first.size() &&
           std::equal(first.begin(), first.end(), model.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) ==
                    std::tolower(static_cast<unsigned char>(b));
           });
  };
  exposure.camera = model.empty() ? make : startsWithMaker() ? model : make + " " + model;
  exposure.lens = Trimmed(AsciiText(exif, "Exif.Photo.LensModel"));
  if (const auto* focal = FindExif(exif, "Exif.Photo.FocalLength")) {
    const double mm = RationalOf(*focal);
    if (mm > 0) exposure.focalLength = Plain(mm, 1) + " mm";
  }
  if (const auto* number = FindExif(exif, "Exif.Photo.FNumber")) {
    const double f = RationalOf(*number);
    if (f > 0) exposure.aperture = "f/" + Plain(f, 1);
  }
  if (const auto* time = FindExif(exif, "Exif.Photo.ExposureTime")) {
    const double seconds = RationalOf(*time);
    if (seconds > 0) {
      exposure.shutter = seconds < 0.5 ? "1/" + Plain(std::round(1 / seconds), 0) + " s"
                                       : Plain(seconds, 1) + " s";
    }
  }
  if (const auto* iso = FindExif(exif, "Exif.Photo.ISOSpeedRatings")) {
    const long value = iso->toLong();
    if (value > 0) exposure.iso = "ISO " + std::to_string(value);
  }
  for (std::string* field : {&exposure.camera, &exposure.lens}) {
    if (!IsValidUtf8(*field)) field->clear();
  }
  return exposure;
}

void ReadExif(const Exiv2::ExifData& exif, Exiv2::ByteOrder order, PhotoText& found) {
  Offer(found.title, WindowsText(exif, "Exif.Image.XPTitle"), "EXIF XPTitle");
  Offer(found.caption, AsciiText(exif, "Exif.Image.ImageDescription"), "EXIF ImageDescription");
  Offer(found.caption, WindowsText(exif, "Exif.Image.XPComment"), "EXIF XPComment");
  Offer(found.caption, UserComment(exif, order), "EXIF UserComment");
  const Exiv2::Exifdatum* when = FindExif(exif, "Exif.Photo.DateTimeOriginal");
  if (when) {
    const Exiv2::Exifdatum* sub = FindExif(exif, "Exif.Photo.SubSecTimeOriginal");
    const Exiv2::Exifdatum* offset = FindExif(exif, "Exif.Photo.OffsetTimeOriginal");
    found.taken = ParseTaken(when->toString(), sub ? sub->toString() : std::string(),
                             offset ? offset->toString() : std::string());
  }
  found.exposure = ReadExposure(exif);
  found.hasPosition = FindExif(exif, "Exif.GPSInfo.GPSLatitude") != nullptr &&
                      FindExif(exif, "Exif.GPSInfo.GPSLongitude") != nullptr;
}

// What the JPEG decoder reads of EXIF itself (jpeg/jpeg_exif.cpp), from Exiv2's parse: IFD0's
// orientation (a SHORT, 1 to 8) and resolution, and the interoperability index "R03"; the first
// entry of each, as Exiv2's findKey would give it. One pass over the entries by their tags: a
// findKey builds every entry's key as text to compare it.
ExifFacts FactsOf(const Exiv2::ExifData& exif) {
  const Exiv2::Exifdatum* orientation = nullptr;
  const Exiv2::Exifdatum* resolution = nullptr;
  const Exiv2::Exifdatum* unit = nullptr;
  const Exiv2::Exifdatum* index = nullptr;
  for (const Exiv2::Exifdatum& datum : exif) {
    const Exiv2::Exifdatum** slot = nullptr;
    if (std::strcmp(datum.ifdName(), "IFD0") == 0) {
      slot = datum.tag() == 0x0112   ? &orientation
             : datum.tag() == 0x011A ? &resolution
             : datum.tag() == 0x0128 ? &unit
                                     : nullptr;
    } else if (std::strcmp(datum.ifdName(), "Iop") == 0 && datum.tag() == 0x0001) {
      slot = &index;
    }
    if (slot && !*slot) *slot = &datum;
  }
  ExifFacts facts;
  if (orientation && orientation->typeId() == Exiv2::unsignedShort && orientation->count() > 0) {
    const long value = orientation->toLong();
    if (value >= 1 && value <= 8) facts.orientation = static_cast<int>(value);
  }
  double perUnit = 0;
  if (resolution && resolution->typeId() == Exiv2::unsignedRational && resolution->count() > 0) {
    const Exiv2::URational r =
        static_cast<const Exiv2::URationalValue&>(resolution->value()).value_[0];
    if (r.second != 0) perUnit = static_cast<double>(r.first) / r.second;
  }
  const long inUnit = unit && unit->count() > 0 ? unit->toLong() : 2;  // inches, unless told
  if (perUnit > 0) {
    const double dpi = inUnit == 3 ? perUnit * 2.54 : inUnit == 2 ? perUnit : 0;
    if (dpi >= 1 && dpi <= 65535) facts.dotsPerInch = static_cast<int>(dpi + 0.5);
  }
  facts.adobeRgb =
      index && index->typeId() == Exiv2::asciiString && index->toString().starts_with("R03");
  return facts;
}

// --- The XMP properties read, taken out of a packet before the XMP toolkit sees it.
//
// The toolkit checks each property it adds against every one before it in the same schema or
// struct, and each schema against every schema: a packet of n properties costs it n² string
// compares (40,000 properties, seconds; a megabyte of them, half a minute). This reader needs
// only dc:title and dc:description, so a packet is first read through once with expat, and only
// those two, with what RDF builds them of (alternatives, items, languages, values), are handed
// on; the toolkit then reads them as it reads any packet. Named fields and qualifiers inside them
// are left out: what the reader takes from a title is never one.

constexpr std::string_view kRdfNs = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kXmlNs = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kDcNs = "http://purl.org/dc/elements/1.1/";
constexpr char kNsSeparator = '\x01';  // never in a well-formed XML name or namespace

class XmpReducer {
 public:
  XmpReducer()
      : parser_(XML_ParserCreateNS(nullptr, kNsSeparator), &XML_ParserFree),
        ok_(parser_ != nullptr) {
    if (!ok_) return;
    XML_SetUserData(parser_.get(), this);
    XML_SetElementHandler(parser_.get(), &XmpReducer::OnStart, &XmpReducer::OnEnd);
    XML_SetCharacterDataHandler(parser_.get(), &XmpReducer::OnText);
    XML_SetStartDoctypeDeclHandler(parser_.get(), &XmpReducer::OnDoctype);
  }
  XmpReducer(const XmpReducer&) = delete;
  XmpReducer& operator=(const XmpReducer&) = delete;

  // The packet of the properties read; nothing for a packet that is not well-formed XML, that
  // declares a document type (XMP never does; entities are the way to make a small packet big),
  // or that holds neither property.
  static std::optional<std::string> Reduce(std::string_view packet) {
    XmpReducer reducer;
    reducer.Feed(packet);
    return reducer.Finish();
  }

  // The packet a piece at a time, in order; false once it is found not to be one.
  bool Feed(std::string_view piece) {
    while (ok_ && !piece.empty()) {
      const std::size_t size = std::min<std::size_t>(piece.size(), INT_MAX);
      ok_ = XML_Parse(parser_.get(), piece.data(), static_cast<int>(size), XML_FALSE) ==
            XML_STATUS_OK;
      piece.remove_prefix(size);
    }
    return ok_;
  }

  std::optional<std::string> Finish() {
    if (!ok_ || XML_Parse(parser_.get(), nullptr, 0, XML_TRUE) != XML_STATUS_OK ||
        (kept_.empty() && attributes_.empty())) {
      return std::nullopt;
    }
    std::string out = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"";
    out += kRdfNs;
    out += "\"><rdf:Description rdf:about=\"\" xmlns:dc=\"";
    out += kDcNs;
    out += "\"";
    out += attributes_;
    out += ">";
    out += kept_;
    out += "</rdf:Description></rdf:RDF></x:xmpmeta>";
    return out;
  }

 private:
  enum class Space { kOther, kRdf, kXml, kDc };
  struct Name {
    Space space = Space::kOther;
    std::string_view local;
  };

  static Name NameOf(const XML_Char* expanded) {
    const std::string_view all = expanded;
    const auto cut = all.find(kNsSeparator);
    if (cut == std::string_view::npos) return {Space::kOther, all};
    const std::string_view ns = all.substr(0, cut);
    const Space space = ns == kRdfNs   ? Space::kRdf
                        : ns == kXmlNs ? Space::kXml
                        : ns == kDcNs  ? Space::kDc
                                       : Space::kOther;
    return {space, all.substr(cut + 1)};
  }

  static bool IsReadProperty(const Name& name) {
    return name.space == Space::kDc && (name.local == "title" || name.local == "description");
  }

  static std::string_view PrefixOf(Space space) {
    return space == Space::kRdf ? "rdf:" : space == Space::kXml ? "xml:" : "dc:";
  }

  static void Escape(std::string& out, std::string_view text, bool attribute) {
    for (const char c : text) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += attribute ? "&quot;" : "\"";
          break;
        case '\r':
          out += "&#13;";
          break;
        case '\n':
          out += attribute ? "&#10;" : "\n";
          break;
        case '\t':
          out += attribute ? "&#9;" : "\t";
          break;
        default:
          out += c;
      }
    }
  }

  // Attributes of RDF's and XML's own (rdf:parseType, xml:lang, ...), which shape a value.
  static void AppendShapingAttributes(std::string& out, const XML_Char** attributes) {
    for (std::size_t i = 0; attributes[i]; i += 2) {
      const Name name = NameOf(attributes[i]);
      if (name.space != Space::kRdf && name.space != Space::kXml) continue;
      out += ' ';
      out += PrefixOf(name.space);
      out += name.local;
      out += "=\"";
      Escape(out, attributes[i + 1], true);
      out += '"';
    }
  }

  static void OnStart(void* data, const XML_Char* element, const XML_Char** attributes) {
    auto& self = *static_cast<XmpReducer*>(data);
    const Name name = NameOf(element);
    ++self.depth_;
    if (self.skipFrom_ || self.keepFrom_) {
      // Inside a property read: RDF's and XML's elements are kept, other names left out with
      // all they hold.
      if (self.skipFrom_ || (name.space != Space::kRdf && name.space != Space::kXml)) {
        if (!self.skipFrom_) self.skipFrom_ = self.depth_;
        return;
      }
      self.Open(name, attributes);
      return;
    }
    if (name.space == Space::kRdf && name.local == "RDF") {
      if (!self.rdfAt_) self.rdfAt_ = self.depth_;
      return;
    }
    if (!self.rdfAt_) return;
    if (self.depth_ == self.rdfAt_ + 1) {
      // A node under rdf:RDF: its properties may be attributes of it.
      for (std::size_t i = 0; attributes[i]; i += 2) {
        const Name attribute = NameOf(attributes[i]);
        if (!IsReadProperty(attribute)) continue;
        self.attributes_ += " dc:";
        self.attributes_ += attribute.local;
        self.attributes_ += "=\"";
        Escape(self.attributes_, attributes[i + 1], true);
        self.attributes_ += '"';
      }
    } else if (self.depth_ == self.rdfAt_ + 2 && IsReadProperty(name)) {
      self.keepFrom_ = self.depth_;
      self.Open(name, attributes);
    }
  }

  void Open(const Name& name, const XML_Char** attributes) {
    kept_ += '<';
    kept_ += PrefixOf(name.space);
    kept_ += name.local;
    AppendShapingAttributes(kept_, attributes);
    kept_ += '>';
    open_.emplace_back(PrefixOf(name.space));
    open_.back() += name.local;
  }

  static void OnEnd(void* data, const XML_Char*) {
    auto& self = *static_cast<XmpReducer*>(data);
    if (self.skipFrom_) {
      if (self.depth_ == self.skipFrom_) self.skipFrom_ = 0;
    } else if (self.keepFrom_) {
      self.kept_ += "</";
      self.kept_ += self.open_.back();
      self.kept_ += '>';
      self.open_.pop_back();
      if (self.depth_ == self.keepFrom_) self.keepFrom_ = 0;
    } else if (self.depth_ == self.rdfAt_) {
      self.rdfAt_ = 0;
    }
    --self.depth_;
  }

  static void OnText(void* data, const XML_Char* text, int length) {
    auto& self = *static_cast<XmpReducer*>(data);
    if (self.keepFrom_ && !self.skipFrom_) {
      Escape(self.kept_, std::string_view(text, static_cast<std::size_t>(length)), false);
    }
  }

  static void OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    XML_StopParser(static_cast<XmpReducer*>(data)->parser_.get(), XML_FALSE);
  }

  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser_;
  bool ok_;
  std::size_t depth_ = 0;
  std::size_t rdfAt_ = 0;     // the depth of the rdf:RDF element read, 0 outside one
  std::size_t keepFrom_ = 0;  // the depth of the property being kept, 0 outside one
  std::size_t skipFrom_ = 0;  // the depth of the element being left out inside it, 0 for none
  std::vector<std::string> open_;
  std::string attributes_;  // the properties written as attributes of their node
  std::string kept_;        // those written as elements
};

// Thrown by WatchedIo once a read is to stop. Not an Exiv2::Error, which its readers may catch.
struct Stopped {};

// The photo's bytes as Exiv2 reads them, each read first asking the watch whether to go on: a
// read is stopped like a decode, on request or once it has used a decode's budget for a header
// (DecodeWatch). Exiv2's readers go through their input by these calls, whatever the loop.
class WatchedIo : public Exiv2::MemIo {
 public:
  WatchedIo(std::span<const std::uint8_t> bytes, DecodeWatch& watch)
      : MemIo(bytes.data(), static_cast<long>(bytes.size())), watch_(watch) {}

  Exiv2::DataBuf read(long count) override {
    Check();
    return MemIo::read(count);
  }
  long read(Exiv2::byte* buffer, long count) override {
    Check();
    return MemIo::read(buffer, count);
  }
  int getb() override {
    Check();
    return MemIo::getb();
  }
#if defined(_MSC_VER)
  int seek(int64_t offset, Position position) override {
#else
  int seek(long offset, Position position) override {
#endif
    Check();
    return MemIo::seek(offset, position);
  }
  Exiv2::byte* mmap(bool writeable) override {
    Check();
    return MemIo::mmap(writeable);
  }

 private:
  void Check() {
    if (watch_.StopSoon()) throw Stopped{};
  }

  DecodeWatch& watch_;
};

// An XMP packet too large to hand to Exiv2 (metadata_blocks.h), read as a sidecar's is: through
// the reducer, a piece at a time, the watch asked between pieces as between Exiv2's reads. Like
// Exiv2, from its first '<' (past a byte-order mark), without the NULs that pad its end.
void ReadHiddenXmp(const HiddenXmp& hidden, DecodeWatch& watch, PhotoText& found) {
  std::optional<std::vector<std::uint8_t>> unpacked;
  std::span<const std::uint8_t> packet = hidden.stored;
  if (hidden.deflated || hidden.hex) {
    unpacked = UnpackHiddenXmp(hidden, [&] { return watch.StopSoon(); });
    if (watch.Stop()) throw Stopped{};
    if (!unpacked) return;
    packet = *unpacked;
  }
  const auto start = std::find(packet.begin(), packet.end(), '<');
  packet = packet.subspan(static_cast<std::size_t>(start - packet.begin()));
  while (!packet.empty() && packet.back() == 0) packet = packet.first(packet.size() - 1);
  constexpr std::size_t kPiece = 1 << 20;
  XmpReducer reducer;
  for (std::size_t at = 0; at < packet.size(); at += kPiece) {
    if (watch.Stop()) throw Stopped{};
    const auto piece = packet.subspan(at, std::min(kPiece, packet.size() - at));
    if (!reducer.Feed(
            std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()))) {
      return;
    }
  }
  const std::optional<std::string> reduced = reducer.Finish();
  Exiv2::XmpData xmp;
  if (!reduced || Exiv2::XmpParser::decode(xmp, *reduced) != 0) return;
  ReadXmp(xmp, found);
}

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view start) {
  return bytes.size() >= start.size() && std::memcmp(bytes.data(), start.data(), start.size()) == 0;
}

// The Exiv2 image of the format our codecs' sniff found in `bytes`, reading `input`; null for
// a format whose metadata this reader does not read. Exiv2 is never left to guess the format
// itself: it would take other files for its video containers, whose readers loop or abort on
// damaged input. (Exiv2 0.27 takes its input in a BasicIo::AutoPtr, a std::auto_ptr, which
// compilers warn of as deprecated wherever it is named: here alone, with the warning off.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
std::unique_ptr<Exiv2::Image> ImageOfKind(const Codec& codec, std::span<const std::uint8_t> bytes,
                                          std::unique_ptr<Exiv2::BasicIo> input) {
  Exiv2::BasicIo::AutoPtr io(input.release());
  switch (codec.id) {
    case CodecId::kJpeg:
      return std::make_unique<Exiv2::JpegImage>(io, false);
    case CodecId::kPng:
      return std::make_unique<Exiv2::PngImage>(io, false);
    case CodecId::kTiff:  // and the camera raw formats built on TIFF
      return std::make_unique<Exiv2::TiffImage>(io, false);
    case CodecId::kWebp:
      return std::make_unique<Exiv2::WebPImage>(io);
    case CodecId::kJp2:
      return std::make_unique<Exiv2::Jp2Image>(io, false);
    case CodecId::kStb:  // of its formats only Photoshop's holds metadata
      if (StartsWith(bytes, "8BPS")) return std::make_unique<Exiv2::PsdImage>(io);
      return nullptr;
    case CodecId::kRaw:  // by the signatures raw.cpp's sniff knows them by
      if (StartsWith(bytes, "FUJIFILMCCD-RAW")) return std::make_unique<Exiv2::RafImage>(io, false);
      if (StartsWith(bytes, std::string_view("II\x1a\0\0\0", 6))) {
        return std::make_unique<Exiv2::CrwImage>(io, false);
      }
      if (StartsWith(bytes, std::string_view("\0MRM", 4))) {
        return std::make_unique<Exiv2::MrwImage>(io, false);
      }
      if (StartsWith(bytes, "IIRO") || StartsWith(bytes, "IIRS") || StartsWith(bytes, "MMOR")) {
        return std::make_unique<Exiv2::OrfImage>(io, false);
      }
      if (StartsWith(bytes, std::string_view("IIU\0", 4))) {
        return std::make_unique<Exiv2::Rw2Image>(io);
      }
      return nullptr;     // X3F, which Exiv2 does not read, and CR3, ISO base media as HEIF
    case CodecId::kGif:   // Exiv2 reads no metadata from GIF
    case CodecId::kMng:   // nor from MNG
    case CodecId::kHeif:  // nor from HEIF (ISO base media) without its BMFF reader switched on
      return nullptr;
  }
  return nullptr;
}
#pragma GCC diagnostic pop

}  // namespace

PhotoText ReadPlainText(std::string_view file, std::string_view from) {
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  std::string utf16;
  if (StartsWith(bytes, "\xef\xbb\xbf")) {
    file.remove_prefix(3);
  } else if (StartsWith(bytes, "\xff\xfe") || StartsWith(bytes, "\xfe\xff")) {
    utf16 = Utf16ToUtf8(bytes);
    file = utf16;
  }
  PhotoText found;
  const auto end = file.find('\n');
  found.title = AsFoundText(file.substr(0, end), from);
  if (end != std::string_view::npos) found.caption = AsFoundText(file.substr(end + 1), from);
  return found;
}

std::optional<FoundText> AsFoundText(std::string_view text, std::string_view from) {
  std::string trimmed = Trimmed(text);
  if (!IsValidUtf8(trimmed)) trimmed = Latin1ToUtf8(trimmed);
  if (trimmed.empty() || IsPlaceholderText(trimmed)) return std::nullopt;
  return FoundText{std::move(trimmed), std::string(from)};
}

bool IsPlaceholderText(std::string_view text) {
  // What cameras write by themselves, the whole text. Compared without regard to case, blanks
  // at either end left out.
  static constexpr std::array<std::string_view, 14> kPlaceholders = {
      "OLYMPUS DIGITAL CAMERA",
      "SONY DSC",
      "DIGITAL CAMERA",
      "KONICA MINOLTA DIGITAL CAMERA",
      "MINOLTA DIGITAL CAMERA",
      "SAMSUNG DIGITAL CAMERA",
      "DCIM",
      "Exif_JPEG_PICTURE",
      "default",
      "Image",
      "Picture",
      "Photo",
      "ASCII",
      "Untitled",
  };
  // What programs stamp on the files they write, most often as the JPEG comment: the start of
  // the text, whatever version, quality or settings follow it (but not more letters: "Lavc58"
  // is a stamp, "Lavcourt beach" is not).
  static constexpr std::array<std::string_view, 16> kStamps = {
      "ACD Systems Digital Imaging",
      "AppleMark",
      "CREATOR: gd-jpeg",
      "CREATOR: XV Version",
      "Compressed by jpeg-recompress",
      "Created with GIMP",
      "Created with The GIMP",
      "File written by Adobe Photoshop",
      "Intel(R) JPEG Library",
      "JPEG Encoder Copyright",
      "LEAD Technologies Inc.",
      "Lavc",
      "Lavf",
      "Optimized by JPEGmini",
      "Processed By eBay with ImageMagick",
      "Handmade Software, Inc.",
  };
  auto sameLetters = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
           });
  };
  const std::string trimmed = Trimmed(text);
  if (trimmed.empty()) return true;
  for (std::string_view placeholder : kPlaceholders) {
    if (sameLetters(trimmed, placeholder)) return true;
  }
  const std::string_view all = trimmed;
  for (std::string_view stamp : kStamps) {
    if (all.size() >= stamp.size() && sameLetters(all.substr(0, stamp.size()), stamp) &&
        (all.size() == stamp.size() ||
         !std::isalpha(static_cast<unsigned char>(all[stamp.size()])))) {
      return true;
    }
  }
  return false;
}

namespace {

// ReadPhotoMetadata, the EXIF facts left out unless `facts`.
PhotoMetadata ReadMetadata(std::span<const std::uint8_t> bytes, std::stop_token stop, bool facts) {
  PhotoMetadata read;
  PhotoText& found = read.text;
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(LONG_MAX)) return read;
  const Codec* codec = CodecFor(bytes);
  if (!codec) return read;
  SetUpExiv2();
  LoadOptions options;
  options.stop = std::move(stop);
  DecodeWatch watch(options);
  try {
    // Exiv2 reads the photo with its XMP and IPTC blocks bounded: any too large is hidden in a
    // copy, and a hidden XMP packet's title and description are read after Exiv2's own.
    const BoundedPhoto bounded = BoundMetadataBlocks(codec->id, bytes);
    const std::span<const std::uint8_t> input = bounded.copy.empty() ? bytes : bounded.copy;
    auto image = ImageOfKind(*codec, bytes, std::make_unique<WatchedIo>(input, watch));
    if (!image) return read;
    image->readMetadata();
    if (facts && codec->id == CodecId::kJpeg && !image->exifData().empty()) {
      read.exif = FactsOf(image->exifData());
    }
    ReadXmp(image->xmpData(), found);
    for (const HiddenXmp& hidden : bounded.xmp) ReadHiddenXmp(hidden, watch, found);
    ReadIptc(image->iptcData(), found);
    ReadExif(image->exifData(), image->byteOrder(), found);
    // A JPEG's own comment, last: it is where programs most often leave their name.
    Offer(found.caption, image->comment(), "JPEG comment");
  } catch (const std::exception&) {
    // Metadata that cannot be read says nothing; what was found before the fault stands.
  } catch (const Stopped&) {
    return PhotoMetadata{};  // stopped, or over its budget: nothing, not half of what it holds
  }
  return read;
}

}  // namespace

PhotoText ReadPhotoText(std::span<const std::uint8_t> bytes, std::stop_token stop) {
  return ReadMetadata(bytes, std::move(stop), false).text;
}

PhotoMetadata ReadPhotoMetadata(std::span<const std::uint8_t> bytes, std::stop_token stop) {
  return ReadMetadata(bytes, std::move(stop), true);
}

PhotoText ReadXmpText(std::string_view packet) {
  PhotoText found;
  SetUpExiv2();
  try {
    while (!packet.empty() && packet.back() == '\0') packet.remove_suffix(1);
    const std::optional<std::string> read = XmpReducer::Reduce(packet);
    if (!read) return found;
    Exiv2::XmpData xmp;
    if (Exiv2::XmpParser::decode(xmp, *read) != 0) return found;
    ReadXmp(xmp, found);
  } catch (const std::exception&) {
  }
  return found;
}

std::string MetadataLibraryVersion() { return Exiv2::versionString(); }

}  // namespace lumetry::imaging
