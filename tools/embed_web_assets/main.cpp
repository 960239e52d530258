// tw_embed_web_assets: turns the page folder into the compiled-in asset table.
//
//   tw_embed_web_assets --root <page folder> --out <file.cpp>
//                       --files <path>... --scripts <path>...
//
// Every file named after --files is read as it is (CR LF kept), compressed into one brotli
// stream at quality 9 with a 22-bit window and stored under "/" + its path, in the order given.
// Every ".js" file must also be named after --scripts, which gives the order of the policy's
// script hashes: each is "'sha256-" + Base64(SHA-256 of the text with CR LF turned into LF) + "'".
// Each HTML file gets an empty list of inline-script hashes, because a page that holds an
// inline script is refused. Any missing or unreadable file fails the build.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "page_scan.h"

namespace {

struct Args {
  std::string root;
  std::string out;
  std::vector<std::string> files;
  std::vector<std::string> scripts;
};

[[noreturn]] void die(const std::string& text) {
  std::fprintf(stderr, "tw_embed_web_assets: %s\n", text.c_str());
  std::exit(1);
}

Args parse_args(int argc, char** argv) {
  Args args;
  std::vector<std::string>* list = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if ((arg == "--root" || arg == "--out") && i + 1 < argc) {
      (arg == "--root" ? args.root : args.out) = argv[++i];
      list = nullptr;
    } else if (arg == "--files") {
      list = &args.files;
    } else if (arg == "--scripts") {
      list = &args.scripts;
    } else if (list != nullptr && !arg.starts_with("--")) {
      list->emplace_back(arg);
    } else {
      die("unexpected argument " + std::string(arg));
    }
  }
  if (args.root.empty() || args.out.empty() || args.files.empty()) {
    die("usage: --root <folder> --out <file.cpp> --files <path>... --scripts <path>...");
  }
  return args;
}

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("missing page file " + path);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) die("cannot read page file " + path);
  return bytes;
}

// One complete stream at quality 9 whose header declares a 22-bit window.
std::string compress(const std::string& bytes, const std::string& path) {
  BrotliEncoderState* encoder = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
  if (encoder == nullptr ||
      !BrotliEncoderSetParameter(encoder, BROTLI_PARAM_QUALITY, 9) ||
      !BrotliEncoderSetParameter(encoder, BROTLI_PARAM_LGWIN, 22) ||
      !BrotliEncoderSetParameter(encoder, BROTLI_PARAM_MODE, BROTLI_MODE_GENERIC)) {
    die("brotli unavailable");
  }
  std::string out;
  std::size_t available_in = bytes.size();
  auto next_in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::uint8_t buffer[1 << 16];
  for (;;) {
    std::size_t available_out = sizeof buffer;
    std::uint8_t* next_out = buffer;
    if (!BrotliEncoderCompressStream(encoder, BROTLI_OPERATION_FINISH, &available_in, &next_in,
                                     &available_out, &next_out, nullptr)) {
      die("brotli refused " + path);
    }
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    if (BrotliEncoderIsFinished(encoder)) break;
  }
  BrotliEncoderDestroyInstance(encoder);
  return out;
}

std::string crlf_to_lf(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

std::string policy_hash(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    die("SHA-256 unavailable");
  }
  std::string base64(4 * ((length + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest,
                                      static_cast<int>(length));
  base64.resize(static_cast<std::size_t>(written));
  return "'sha256-" + base64 + "'";
}

// A C++ string literal of the bytes, every byte escaped so no escape runs into the next.
std::string literal(std::string_view bytes) {
  std::string out = "\"";
  char buffer[5];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && i % 24 == 0) out += "\"\n    \"";
    std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned char>(bytes[i]));
    out += buffer;
  }
  return out + "\"";
}

// A readable C++ string literal of a short text: printable ASCII as it is, anything else as a
// three-digit octal escape (which, unlike \x, cannot run into the next character).
std::string quoted(std::string_view text) {
  std::string out = "\"";
  char buffer[5];
  for (const unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buffer, sizeof buffer, "\\%03o", c);
      out += buffer;
    }
  }
  return out + "\"";
}

// A constant table of `type`; an empty one is an empty span, since C++ has no empty arrays.
std::string table(std::string_view type, std::string_view name, const std::string& rows) {
  if (rows.empty()) {
    return "constexpr std::span<const " + std::string(type) + "> " + std::string(name) + "{};\n\n";
  }
  return "constexpr " + std::string(type) + " " + std::string(name) + "[] = {\n" + rows + "};\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  const Args args = parse_args(argc, argv);
  const std::set<std::string> script_set(args.scripts.begin(), args.scripts.end());

  std::ostringstream streams;
  std::ostringstream files;
  std::ostringstream pages;
  std::set<std::string> js_files;
  for (std::size_t i = 0; i < args.files.size(); ++i) {
    const std::string& name = args.files[i];
    const std::string path = args.root + "/" + name;
    const std::string bytes = read_whole(path);
    if (name.ends_with(".js")) {
      js_files.insert(name);
      if (!script_set.contains(name)) die("script " + name + " has no place in --scripts");
    }
    if (name.ends_with(".html")) {
      if (const auto found = tarnwhistle::tools::find_inline_script(bytes)) {
        die("inline script in " + path + ", " + *found);
      }
      pages << "    {" << quoted("/" + name) << ", {}},\n";
    }
    const std::string stream = compress(bytes, path);
    streams << "constexpr char kStream" << i << "[] =\n    " << literal(stream) << ";\n";
    files << "    {" << quoted("/" + name) << ", std::string_view(kStream" << i << ", "
          << stream.size() << ")},\n";
  }
  std::ostringstream hashes;
  for (const auto& name : args.scripts) {
    if (!js_files.contains(name)) die("--scripts names " + name + ", which is no script file");
    const std::string text = read_whole(args.root + "/" + name);
    hashes << "    {HashKind::kScript, " << quoted(policy_hash(crlf_to_lf(text))) << "},\n";
  }

  std::ostringstream out;
  out << "// Generated by tw_embed_web_assets from the page folder; edit the page, not this file.\n"
      << "#include \"shell/web_assets.h\"\n\n"
      << "namespace tarnwhistle::shell {\nnamespace {\n\n"
      << streams.str() << "\nconstexpr AssetFile kFiles[] = {\n" << files.str() << "};\n\n"
      << table("PolicyHash", "kScriptHashes", hashes.str())
      << table("PageHashes", "kPageHashes", pages.str())
      << "}  // namespace\n\n"
      << "WebAssets embedded_web_assets() {\n"
      << "  return WebAssets(kFiles, kScriptHashes, kPageHashes);\n}\n\n"
      << "}  // namespace tarnwhistle::shell\n";

  const std::string tmp = args.out + ".tmp";
  {
    std::ofstream file(tmp, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file.flush()) die("cannot write " + tmp);
  }
  if (std::rename(tmp.c_str(), args.out.c_str()) != 0) die("cannot write " + args.out);
  return 0;
}
