// A certificate authority made at test time, and a server certificate it signs, so TLS tests run
// against a real chain without any key on disk beyond the test's own scratch folder.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace tarnwhistle::testing {

struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

class TestCa {
 public:
  // A fresh P-256 authority valid from a day ago to a day ahead. Aborts on an OpenSSL failure.
  TestCa();

  // The authority's certificate as PEM text, for a client's CA file.
  [[nodiscard]] std::string certificate_pem() const;

  struct Leaf {
    X509Ptr certificate;
    PkeyPtr key;
  };
  // A server certificate for `dns_name` signed by this authority.
  [[nodiscard]] Leaf issue_server_certificate(const std::string& dns_name) const;

 private:
  X509Ptr certificate_;
  PkeyPtr key_;
};

}  // namespace tarnwhistle::testing
