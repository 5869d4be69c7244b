// Writes the seeds of fuzz_texts into tests/fuzz/corpus/texts/: each is a byte that chooses
// the form (photo_text_inputs.h), then the input. The photos are the decoders' own seeds with
// EXIF, IPTC, XMP and a comment written in by Exiv2, as a photo program writes them; beside
// them are photos that look like video containers, photos in each container with an XMP packet
// or IPTC block just over the size Exiv2 is handed (tests/support/hostile_metadata.h), sidecars
// of each kind and a file of kept texts.
//   make_text_fuzz_seeds tests/fuzz/corpus
#include <exiv2/exiv2.hpp>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "support/hostile_metadata.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void Save(const std::string& folder, const std::string& name, unsigned char form,
          const Bytes& bytes) {
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out.put(static_cast<char>(form));
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

// `plain` with a title, a caption, a date and the camera's settings in every kind of metadata
// the format holds, and `comment` as its comment where it has one.
Bytes Tagged(const Bytes& plain, bool iptc, const char* comment) {
  auto image = Exiv2::ImageFactory::open(plain.data(), static_cast<long>(plain.size()));
  image->readMetadata();
  Exiv2::ExifData& exif = image->exifData();
  exif["Exif.Image.ImageDescription"] = "Sunset over the bay";
  exif["Exif.Image.Make"] = "SONY";
  exif["Exif.Image.Model"] = "ILCE-7M3";
  exif["Exif.Photo.DateTimeOriginal"] = "2024:06:01 12:34:56";
  exif["Exif.Photo.SubSecTimeOriginal"] = "07";
  exif["Exif.Photo.OffsetTimeOriginal"] = "+02:00";
  exif["Exif.Photo.FNumber"] = Exiv2::Rational(28, 10);
  exif["Exif.Photo.ExposureTime"] = Exiv2::Rational(1, 250);
  exif["Exif.Photo.ISOSpeedRatings"] = std::uint16_t{400};
  exif["Exif.Photo.UserComment"] =
      "charset=Unicode Gr\xc3\xbc\xc3\x9f"
      "e";
  exif["Exif.GPSInfo.GPSLatitude"] = "48/1 51/1 24/1";
  exif["Exif.GPSInfo.GPSLongitude"] = "2/1 21/1 3/1";
  if (iptc) {
    Exiv2::IptcData& data = image->iptcData();
    data["Iptc.Envelope.CharacterSet"] = "\x1b%G";
    data["Iptc.Application2.ObjectName"] = "Caf\xc3\xa9";
    data["Iptc.Application2.Caption"] = "At noon";
  }
  Exiv2::XmpData& xmp = image->xmpData();
  xmp["Xmp.dc.title"] = "lang=x-default At the lake";
  xmp["Xmp.dc.description"] = "lang=fr Un beau jour";
  if (comment) image->setComment(comment);
  image->writeMetadata();
  Exiv2::BasicIo& io = image->io();
  io.seek(0, Exiv2::BasicIo::beg);
  Bytes out(io.size());
  io.read(out.data(), static_cast<long>(out.size()));
  return out;
}

Bytes Utf16(const std::u16string& text, bool little) {
  Bytes out = little ? Bytes{0xff, 0xfe} : Bytes{0xfe, 0xff};
  for (const char16_t unit : text) {
    const auto low = static_cast<unsigned char>(unit & 0xff);
    const auto high = static_cast<unsigned char>(unit >> 8);
    out.push_back(little ? low : high);
    out.push_back(little ? high : low);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_text_fuzz_seeds <tests/fuzz/corpus>\n";
    return 2;
  }
  const std::string corpus = argv[1];
  const std::string out = corpus + "/texts";
  Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  Exiv2::XmpParser::initialize();
  Save(out, "photo-jpeg", 0, Tagged(Load(corpus + "/jpeg/baseline.jpg"), true, "From the tower"));
  Save(out, "photo-jpeg-stamp", 0,
       Tagged(Load(corpus + "/jpeg/grey.jpg"), false, "Optimized by JPEGmini 3.14.2.84235"));
  Save(out, "photo-png", 0, Tagged(Load(corpus + "/png/rgba-2x2.png"), true, nullptr));
  Save(out, "photo-tiff", 0, Tagged(Load(corpus + "/tiff/grey16-2x1.tif"), true, nullptr));
  Save(out, "photo-webp", 0, Tagged(Load(corpus + "/webp/lossy-alpha-4x4.webp"), false, nullptr));
  Save(out, "photo-jp2", 0, Tagged(Load(corpus + "/jp2/rgb-2x2.jp2"), false, nullptr));
  Save(out, "photo-heif", 0, Load(corpus + "/heif/quarters-4x4.heic"));
  for (const char* raw : {"raf-header.raf", "orf-header.orf", "mrw-header.mrw"}) {
    Save(out, std::string("photo-") + raw, 0, Load(corpus + "/raw/" + raw));
  }
  // Files a metadata library left to guess takes for videos: a QuickTime time-to-sample table
  // of four billion entries, a Matroska header without a size, a RIFF AVI.
  Bytes quickTime = {0,   0,   0,   20,  'f', 't', 'y', 'p', 'q',  't',  ' ',  ' ',
                     0,   0,   0,   0,   'q', 't', ' ', ' ', 0,    0,    0,    16,
                     's', 't', 't', 's', 0,   0,   0,   0,   0xff, 0xff, 0xff, 0xff};
  quickTime.resize(151);
  Save(out, "photo-quicktime", 0, quickTime);
  Save(out, "photo-matroska", 0,
       {0x1a, 0x45, 0xdf, 0xa3, 0x01, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x42, 0x86, 0x81,
        0x01});
  Save(out, "photo-avi", 0, {'R', 'I', 'F', 'F', 0xff, 0xff, 0xff, 0xff, 'A', 'V', 'I', ' ',
                             'L', 'I', 'S', 'T', 0xf0, 0xff, 0xff, 0xff, 'h', 'd', 'r', 'l'});

  // Blocks just over the 64 KB Exiv2 is handed (imaging/metadata/metadata_blocks.h): 3,500
  // properties, 5,500 keywords and as many names.
  namespace hostile = lumetry::testing;
  const std::string largeXmp = hostile::ManyPropertyXmp(3'500, "Found");
  const std::string smallXmp = hostile::ManyPropertyXmp(2, "Lake");
  const Bytes largeIptc = hostile::ManyDatasetIptc(5'500, "From IPTC");
  const Bytes smallIptc = hostile::ManyDatasetIptc(2, "From IPTC");
  const Bytes exif = hostile::Tiff({hostile::AsciiEntry(270, "Sunset over the bay")}, false);
  Save(out, "photo-png-large", 0,
       hostile::PngWith({largeXmp, largeIptc, exif}, hostile::PngText::kCompressed));
  Save(out, "photo-tiff-large", 0, hostile::TiffWith({largeXmp, largeIptc, exif}));
  Save(out, "photo-webp-large", 0, hostile::WebpWith({largeXmp, {}, exif}));
  Save(out, "photo-jp2-large", 0, hostile::Jp2With({smallXmp, largeIptc, exif}));
  Save(out, "photo-psd-large", 0, hostile::PsdWith({largeXmp, smallIptc, exif}));
  Save(out, "photo-jpeg-large", 0,
       hostile::JpegWith(Load(corpus + "/jpeg/baseline.jpg"), {smallXmp, largeIptc, exif}));
  // A Panasonic raw whose preview, which Exiv2 opens as whatever it guesses, looks like QuickTime.
  Bytes rw2 = hostile::Tiff({{0x2e, 7, Bytes(quickTime.begin(), quickTime.end())}}, false);
  rw2[2] = 0x55;
  Save(out, "photo-rw2-quicktime", 0, rw2);

  const std::string rdf =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:ex=\"http://example.com/ex/\"";
  const std::string end = "</rdf:Description></rdf:RDF></x:xmpmeta>";
  Save(out, "xmp-languages", 1,
       FromText(rdf +
                "><dc:title><rdf:Alt><rdf:li xml:lang=\"de\">See</rdf:li><rdf:li "
                "xml:lang=\"x-default\">Lake</rdf:li></rdf:Alt></dc:title><dc:description "
                "rdf:parseType=\"Resource\"><rdf:value>Pier</rdf:value><ex:q>1</ex:q>"
                "</dc:description><ex:s><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag></ex:s>" +
                end));
  Save(out, "xmp-attributes", 1,
       FromText("<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>" + rdf +
                " dc:title=\"Fish &amp; chips\" ex:rating=\"5\">" + end + "<?xpacket end=\"w\"?>"));
  Save(out, "xmp-doctype", 1,
       FromText("<!DOCTYPE x [<!ENTITY a \"aaaa\">]>" + rdf + "><dc:title>&a;</dc:title>" + end));
  Save(out, "txt-utf16le", 2, Utf16(u"Titel \u00e9t\u00e9\r\nAm See \U0001F305\r\n", true));
  Save(out, "txt-utf16be", 2, Utf16(u"Title\nCaption\xd800", false));
  Save(out, "txt-utf8-bom", 2,
       FromText("\xef\xbb\xbf"
                "Caf\xc3\xa9\n\nAt noon"));
  Save(out, "txt-latin1", 2,
       FromText("Caf\xe9\nGr\xfc\xdf"
                "e"));
  Save(out, "kept", 3,
       FromText("lumetry-texts 2\n"
                "a.jpg\t1234\t1717245296000000000\tAt the lake\tXMP dc:title\tOn the%09ferry\t"
                "EXIF UserComment\t1717245296\t70000000\t2024-06-01 12:34\tSONY ILCE-7M3\t"
                "FE 24-105mm F4 G OSS\t50 mm\tf/2.8\t1/250 s\tISO 400\t1\n"
                "b%25c\\.jpg\t1\t-5\t\t\t\t\t\t\t\t\t\t\t\t\t\t0\n"
                "bad%zz.jpg\t1\t-5\t\t\t\t\t\t\t\t\t\t\t\t\t\t0\n"));
  // The file as an earlier version wrote it, with backslash escapes: it is not read.
  Save(out, "kept-version-1", 3,
       FromText("lumetry-texts 1\n"
                "a.jpg\t1234\t1717245296000000000\tAt the lake\tXMP dc:title\tOn the\\tferry\t"
                "EXIF UserComment\t1717245296\t70000000\t2024-06-01 12:34\tSONY ILCE-7M3\t"
                "FE 24-105mm F4 G OSS\t50 mm\tf/2.8\t1/250 s\tISO 400\t1\n"
                "b\\\\c.jpg\t1\t-5\t\t\t\t\t\t\t\t\t\t\t\t\t\t0\n"));
  return 0;
}
