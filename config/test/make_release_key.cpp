// Makes the test flavour's release signing key pair in the build folder: the private key as
// PKCS#8 PEM (for the tests and the demo, which sign releases, news and launcher publications
// with it) and the public key's compiled-in text. An existing private key is kept, so the key
// stays the same for the life of a build folder.
//
//   make_release_key <private key PEM file> <public key text file>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/signing_kit.h"

namespace {

bool write_whole(const std::filesystem::path& path, const std::string& bytes) {
  const std::filesystem::path partial = path.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) {
      return false;
    }
  }
  ::chmod(partial.c_str(), 0600);
  std::error_code error;
  std::filesystem::rename(partial, path, error);
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  using tarnwhistle::testing::SigningKey;
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_release_key <private key PEM file> <public key text file>\n");
    return 2;
  }
  const std::filesystem::path private_file = argv[1];
  const std::filesystem::path public_file = argv[2];
  std::ifstream existing(private_file, std::ios::binary);
  const std::string pem{std::istreambuf_iterator<char>(existing), std::istreambuf_iterator<char>()};
  const SigningKey key = pem.empty() ? SigningKey::generate() : SigningKey::from_private_key_pem(pem);
  if (!write_whole(private_file, key.private_key_pem()) ||
      !write_whole(public_file, key.public_key_text())) {
    std::fprintf(stderr, "make_release_key: cannot write the key files\n");
    return 1;
  }
  return 0;
}
