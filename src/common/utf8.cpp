// UTF-8 sequences checked byte by byte against the table of well-formed sequences of Unicode
// (chapter 3, table 3-7), so the first unacceptable byte is known exactly.
#include "common/utf8.h"

namespace tarnwhistle {

std::size_t utf8_sequence_length(std::string_view text, std::size_t at, std::size_t* fault) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {
    return 1;
  }
  // Length and the allowed range of the second byte; later bytes are always 80..BF.
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) {
      low = 0xa0;  // overlong
    } else if (lead == 0xed) {
      high = 0x9f;  // surrogates
    }
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) {
      low = 0x90;  // overlong
    } else if (lead == 0xf4) {
      high = 0x8f;  // above U+10FFFF
    }
  } else {
    *fault = at;
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= text.size()) {
      *fault = text.size();
      return 0;
    }
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if (byte < low || byte > high) {
      *fault = at + i;
      return 0;
    }
    low = 0x80;
    high = 0xbf;
  }
  return length;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t fault = 0;
    const std::size_t length = utf8_sequence_length(text, at, &fault);
    if (length == 0) {
      return false;
    }
    at += length;
  }
  return true;
}

std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Each byte that is not a continuation byte starts a character.
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
      if (characters == count) {
        return std::string(text.substr(0, at));
      }
      ++characters;
    }
  }
  return std::string(text);
}

}  // namespace tarnwhistle
