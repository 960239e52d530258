/*
 * Decompresses embedded page files with brotli's streaming decoder and answers lookups by exact
 * path. find returns a freshly decompressed copy on every call, and policy_hashes merges the
 * shared script hashes with one page's own.
 */
#include "shell/web_assets.h"

#include <brotli/decode.h>

#include <cstdint>
#include <memory>

namespace tarnwhistle::shell {
namespace {

struct DecoderFree {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::string> brotli_decompress(std::string_view stream) {
  const std::unique_ptr<BrotliDecoderState, DecoderFree> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) {
    return std::nullopt;
  }
  // Reserved at the stream's length and grown as the output needs.
  std::string out(stream.size() < 64 ? 64 : stream.size(), '\0');
  auto available_in = stream.size();
  auto next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
  std::size_t produced = 0;
  // Each pass recomputes next_out because resize may move the buffer. For example, a 10-byte
  // stream expanding to 200 bytes fills 64 bytes, then doubles to 128 and to 256, and ends with
  // produced at 200.
  for (;;) {
    std::size_t available_out = out.size() - produced;
    auto next_out = reinterpret_cast<std::uint8_t*>(out.data()) + produced;
    const auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                      &available_out, &next_out, nullptr);
    produced = out.size() - available_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Success with input left over means bytes follow the stream's end, which is refused.
        if (available_in != 0) {
          return std::nullopt;
        }
        out.resize(produced);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        out.resize(out.size() * 2);
        break;
      // The whole stream is supplied at once, so a request for more input means it is truncated.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

std::optional<std::string> WebAssets::find(std::string_view key) const {
  for (const auto& file : files_) {
    if (file.path == key) {
      return brotli_decompress(file.stream);
    }
  }
  return std::nullopt;
}

// Only the first page entry with a matching path contributes.
std::vector<PolicyHash> WebAssets::policy_hashes(std::string_view key) const {
  std::vector<PolicyHash> hashes(script_hashes_.begin(), script_hashes_.end());
  for (const auto& page : page_hashes_) {
    if (page.path == key) {
      hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
      break;
    }
  }
  return hashes;
}

}  // namespace tarnwhistle::shell
