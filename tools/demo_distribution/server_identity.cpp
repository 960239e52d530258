/*
 * Creates a fresh test certificate authority, issues it a server certificate for
 * dist.tarnwhistle.test, and writes the key, the certificate and the authority as PEM files. The
 * files are written in that order, and a failure stops the sequence at that file.
 */
#include "server_identity.h"

#include <openssl/bio.h>
#include <openssl/pem.h>

#include <memory>
#include <string>

#include "support/test_ca.h"
#include "write_whole.h"

namespace tarnwhistle::demo {
namespace {

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

// Copies the memory BIO's buffer, using the pointer and length it reports, into a string.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

Status write_server_identity(const std::filesystem::path& folder) {
  const testing::TestCa authority;
  const testing::TestCa::Leaf leaf = authority.issue_server_certificate("dist.tarnwhistle.test");
  BioPtr certificate(BIO_new(BIO_s_mem()), &BIO_free);
  BioPtr key(BIO_new(BIO_s_mem()), &BIO_free);
  // If either memory BIO cannot be made or either PEM encoding fails, no file is written. The key
  // is written without a cipher, so unencrypted.
  if (!certificate || !key || PEM_write_bio_X509(certificate.get(), leaf.certificate.get()) != 1 ||
      PEM_write_bio_PrivateKey(key.get(), leaf.key.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
          1) {
    return fail("cannot encode the server certificate");
  }
  TW_TRY(write_whole(folder / "server.key", bio_text(key.get()), FileMode::kPrivate));
  TW_TRY(write_whole(folder / "server.pem", bio_text(certificate.get())));
  return write_whole(folder / "ca.pem", authority.certificate_pem());
}

}  // namespace tarnwhistle::demo
