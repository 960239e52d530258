// Writes the demo's signed sample distribution for the test flavour (see distribution.h) and,
// when asked, the TLS identity of the server that serves it (see server_identity.h).
//
//   tw_demo_distribution --out <folder> --key <release private key PEM>
//                        --launcher <launcher executable> [--tls <folder>] [--payload-mib <N>]
//
// The key is the test flavour's, made at build time (build/<preset>/config/test/
// release_private_key.pem); the launcher is the test-flavour executable the publication offers.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include "distribution.h"
#include "server_identity.h"

namespace {

constexpr const char* kUsage =
    "usage: tw_demo_distribution --out <folder> --key <release private key PEM> --launcher "
    "<launcher executable> [--tls <folder>] [--payload-mib <N>]\n";

int refuse(const std::string& text) {
  std::fprintf(stderr, "tw_demo_distribution: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarnwhistle;
  std::map<std::string, std::string> options;
  for (int i = 1; i + 1 < argc; i += 2) {
    options[argv[i]] = argv[i + 1];
  }
  const auto known = [](const std::string& name) {
    return name == "--out" || name == "--key" || name == "--launcher" || name == "--tls" ||
           name == "--payload-mib";
  };
  bool valid = argc % 2 == 1 && options.contains("--out") && options.contains("--key") &&
               options.contains("--launcher");
  for (const auto& [name, value] : options) {
    valid = valid && known(name) && !value.empty();
  }
  if (!valid) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  std::ifstream key_file(options["--key"], std::ios::binary);
  const std::string pem{std::istreambuf_iterator<char>(key_file), std::istreambuf_iterator<char>()};
  if (pem.empty()) {
    return refuse("cannot read the key " + options["--key"]);
  }
  const testing::SigningKey key = testing::SigningKey::from_private_key_pem(pem);
  demo::DistributionInputs inputs{&key, options["--launcher"]};
  if (options.contains("--payload-mib")) {
    char* end = nullptr;
    const unsigned long mib = std::strtoul(options["--payload-mib"].c_str(), &end, 10);
    if (*end != '\0' || mib > 256) {
      return refuse("--payload-mib takes a whole number of MiB up to 256");
    }
    inputs.payload_bytes = mib << 20;
  }

  const Result<demo::Written> written = demo::write_distribution(options["--out"], inputs);
  if (!written) {
    return refuse(written.error());
  }
  std::printf(
      "distribution in %s: game %s (archive %llu bytes), %zu articles, launcher "
      "publication %llu\n",
      options["--out"].c_str(), written->game_version.c_str(),
      static_cast<unsigned long long>(written->archive_bytes), written->articles,
      static_cast<unsigned long long>(written->publication_sequence));
  if (options.contains("--tls")) {
    if (const Status tls = demo::write_server_identity(options["--tls"]); !tls) {
      return refuse(tls.error());
    }
    std::printf("server certificate and authority in %s\n", options["--tls"].c_str());
  }
  return 0;
}
