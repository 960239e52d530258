// Compares the URL parser with Node's WHATWG URL implementation over a generated corpus: both
// must refuse the same texts and give the same href and origin for the rest.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/uidna.h>

#include "common/hex.h"
#include "support/temp_dir.h"
#include "url/url.h"
#include "url_corpus.h"

namespace tarnwhistle::url {
namespace {

std::string from_hex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return bytes;
}

bool node_available() { return std::system("command -v node >/dev/null 2>&1") == 0; }

std::string href_and_origin(const Url& url) { return url.serialize() + " " + url.origin(); }

// Node 20's parser leaves the path of a non-special URL empty where a ".." segment removes its
// last segment at the end of the path ("foo://h/.." gives "foo://h"); the standard, and its
// reference implementation, append an empty segment ("foo://h/"). Accepts exactly that case.
bool is_known_node_deviation(const std::string& input, const Url& ours, const std::string& theirs) {
  if (ours.is_special() || ours.has_opaque_path || ours.path != std::vector<std::string>{""} ||
      (input.find("..") == std::string::npos && input.find("%2e") == std::string::npos &&
       input.find("%2E") == std::string::npos)) {
    return false;
  }
  Url without_segment = ours;
  without_segment.path.clear();
  return href_and_origin(without_segment) == theirs;
}

// Node 20's IDNA skips the Bidi and joiner rules and accepts "xn--" labels that do not decode
// to a valid non-ASCII label; ICU applies UTS #46 with all three checks, as the standard asks.
// Accepts a refusal of ours when Node's ASCII host fails UTS #46 for those reasons and no other.
bool is_known_idna_deviation(const std::string& node_host) {
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(
      UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
  if (U_FAILURE(status)) {
    return false;
  }
  char out[1024];
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  uidna_nameToUnicodeUTF8(idna, node_host.data(), static_cast<int32_t>(node_host.size()), out,
                          sizeof out, &info, &status);
  uidna_close(idna);
  constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                     UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                     UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  constexpr std::uint32_t kDeviating =
      UIDNA_ERROR_BIDI | UIDNA_ERROR_CONTEXTJ | UIDNA_ERROR_INVALID_ACE_LABEL;
  const std::uint32_t errors = info.errors & ~kIgnored;
  return U_SUCCESS(status) && (errors & kDeviating) != 0 && (errors & ~kDeviating) == 0;
}

// The subset leaves out file URLs; they must fail, whatever Node says.
bool is_file_url(std::string_view input) {
  std::size_t start = 0;
  while (start < input.size() && static_cast<unsigned char>(input[start]) <= 0x20) {
    ++start;
  }
  std::string prefix(input.substr(start, 5));
  for (char& c : prefix) {
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
  }
  return prefix == "file:";
}

TEST(UrlDifferential, AgreesWithNodeOnTheCorpus) {
  if (!node_available()) {
    GTEST_SKIP()
        << "node is not installed (scripts/setup.sh installs it); differential test skipped";
  }
  const std::vector<std::string> corpus = testing::url_corpus(6000);
  tarnwhistle::testing::TempDir dir;
  std::string lines;
  for (const std::string& text : corpus) {
    lines += text.empty() ? "." : hex_lower(text);
    lines += '\n';
  }
  tarnwhistle::testing::write_file(dir / "in.txt", lines);
  const std::string command = std::string("node '") + TW_URL_ORACLE_SCRIPT + "' '" +
                              (dir / "in.txt").string() + "' '" + (dir / "out.txt").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::istringstream answers(tarnwhistle::testing::read_file(dir / "out.txt"));

  std::size_t compared = 0;
  std::size_t mismatches = 0;
  std::size_t idna_deviations = 0;
  for (const std::string& text : corpus) {
    std::string answer;
    ASSERT_TRUE(std::getline(answers, answer));
    const std::optional<Url> ours = parse(text);
    if (is_file_url(text)) {
      EXPECT_FALSE(ours.has_value()) << text;
      continue;
    }
    const std::string ours_text = ours ? href_and_origin(*ours) : "-";
    std::string theirs_text = "-";
    std::string theirs_host;
    if (answer != "-") {
      const std::size_t space = answer.find(' ');
      const std::size_t second = answer.find(' ', space + 1);
      theirs_text = from_hex(answer.substr(0, space)) + " " +
                    from_hex(answer.substr(space + 1, second - space - 1));
      theirs_host = from_hex(answer.substr(second + 1));
    }
    ++compared;
    if (ours && is_known_node_deviation(text, *ours, theirs_text)) {
      continue;
    }
    if (!ours && answer != "-" && is_known_idna_deviation(theirs_host)) {
      ++idna_deviations;
      continue;
    }
    if (ours_text != theirs_text && ++mismatches <= 40) {
      ADD_FAILURE() << "input \"" << text << "\"\n  ours:  " << ours_text
                    << "\n  node:  " << theirs_text;
    }
  }
  EXPECT_EQ(mismatches, 0u) << "of " << compared << " inputs";
  RecordProperty("idna_deviations", static_cast<int>(idna_deviations));
}

}  // namespace
}  // namespace tarnwhistle::url
