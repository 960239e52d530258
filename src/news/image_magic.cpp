/*
 * Recognises an image's format from its leading bytes. The signature table is tried in order and
 * the first match wins. Entries flagged with wildcards skip the bytes marked kAny. When no entry
 * matches, a two-byte PNM test follows. The type then maps to a display name and, for PNG, JPEG
 * and WebP only, to the MIME type the canonicaliser accepts.
 */
#include "news/image_magic.h"

#include <array>

namespace tarnwhistle::news {
namespace {

using namespace std::string_view_literals;

// A byte of the signature that may be anything.
constexpr char kAny = '?';

struct Signature {
  ImageType type;
  std::string_view bytes;
  // Offsets whose byte is not compared (marked kAny in `bytes`).
  bool has_wildcards = false;
};

// Order decides ties between overlapping prefixes, so a more specific entry must come before a
// shorter one it can also match.
constexpr std::array kSignatures = {
    Signature{ImageType::kPng, "\x89PNG\r\n\x1a\n"sv},
    Signature{ImageType::kJpeg, "\xff\xd8\xff"sv},
    Signature{ImageType::kWebp, "RIFF????WEBP"sv, true},
    Signature{ImageType::kGif, "GIF89a"sv},
    Signature{ImageType::kGif, "GIF87a"sv},
    Signature{ImageType::kTiff, "MM\x00\x2a"sv},
    Signature{ImageType::kTiff, "II\x2a\x00"sv},
    Signature{ImageType::kDds, "DDS "sv},
    Signature{ImageType::kBmp, "BM"sv},
    // Before ICO: an AVIF box of 256 bytes also begins 00 00 01 00.
    Signature{ImageType::kAvif, "\x00\x00??ftypavif"sv, true},
    Signature{ImageType::kIco, "\x00\x00\x01\x00"sv},
    Signature{ImageType::kRadianceHdr, "#?RADIANCE"sv},
    Signature{ImageType::kOpenExr, "\x76\x2f\x31\x01"sv},
    Signature{ImageType::kQoi, "qoif"sv},
    Signature{ImageType::kFarbfeld, "farbfeld"sv},
};

// An input shorter than the signature never matches. A '?' is a wildcard only when has_wildcards
// is set, so the Radiance entry compares its '?' literally.
bool matches(std::string_view bytes, const Signature& signature) {
  if (bytes.size() < signature.bytes.size()) {
    return false;
  }
  for (std::size_t i = 0; i < signature.bytes.size(); ++i) {
    if (signature.has_wildcards && signature.bytes[i] == kAny) {
      continue;
    }
    if (bytes[i] != signature.bytes[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

ImageType recognise_image(std::string_view bytes) {
  for (const Signature& signature : kSignatures) {
    if (matches(bytes, signature)) {
      return signature.type;
    }
  }
  // The PNM family: P1 to P7.
  if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7') {
    return ImageType::kPnm;
  }
  return ImageType::kUnknown;
}

std::string_view image_type_name(ImageType type) {
  switch (type) {
    case ImageType::kPng:
      return "PNG";
    case ImageType::kJpeg:
      return "JPEG";
    case ImageType::kWebp:
      return "WebP";
    case ImageType::kGif:
      return "GIF";
    case ImageType::kTiff:
      return "TIFF";
    case ImageType::kDds:
      return "DDS";
    case ImageType::kBmp:
      return "BMP";
    case ImageType::kIco:
      return "ICO";
    case ImageType::kRadianceHdr:
      return "Radiance HDR";
    case ImageType::kAvif:
      return "AVIF";
    case ImageType::kOpenExr:
      return "OpenEXR";
    case ImageType::kQoi:
      return "QOI";
    case ImageType::kPnm:
      return "PNM";
    case ImageType::kFarbfeld:
      return "farbfeld";
    case ImageType::kUnknown:
      break;
  }
  return "unknown";
}

// An empty view for every other type, which canonicalize_image refuses as a MIME mismatch.
std::string_view accepted_mime(ImageType type) {
  switch (type) {
    case ImageType::kPng:
      return "image/png";
    case ImageType::kJpeg:
      return "image/jpeg";
    case ImageType::kWebp:
      return "image/webp";
    default:
      return {};
  }
}

}  // namespace tarnwhistle::news
