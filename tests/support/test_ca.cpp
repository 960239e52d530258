#include "support/test_ca.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>

namespace tarnwhistle::testing {
namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "test CA: %s failed\n", what);
    std::abort();
  }
}

PkeyPtr new_key() {
  PkeyPtr key(EVP_EC_gen("P-256"));
  check(key != nullptr, "EVP_EC_gen");
  return key;
}

void add_extension(X509* issuer, X509* subject, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, subject, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  check(extension != nullptr, "X509V3_EXT_conf_nid");
  check(X509_add_ext(subject, extension, -1) == 1, "X509_add_ext");
  X509_EXTENSION_free(extension);
}

X509Ptr new_certificate(const char* common_name, EVP_PKEY* key, long serial) {
  X509Ptr cert(X509_new());
  check(cert != nullptr, "X509_new");
  check(X509_set_version(cert.get(), 2) == 1, "X509_set_version");
  check(ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial) == 1, "serial");
  check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -86400) != nullptr, "notBefore");
  check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400) != nullptr, "notAfter");
  check(X509_set_pubkey(cert.get(), key) == 1, "X509_set_pubkey");
  X509_NAME* name = X509_get_subject_name(cert.get());
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                                   0) == 1,
        "subject");
  return cert;
}

}  // namespace

TestCa::TestCa() : key_(new_key()) {
  certificate_ = new_certificate("Tarnwhistle Test CA", key_.get(), 1);
  X509* cert = certificate_.get();
  check(X509_set_issuer_name(cert, X509_get_subject_name(cert)) == 1, "issuer");
  add_extension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  add_extension(cert, cert, NID_subject_key_identifier, "hash");
  check(X509_sign(cert, key_.get(), EVP_sha256()) > 0, "X509_sign CA");
}

std::string TestCa::certificate_pem() const {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  check(bio != nullptr && PEM_write_bio_X509(bio.get(), certificate_.get()) == 1, "PEM write");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

TestCa::Leaf TestCa::issue_server_certificate(const std::string& dns_name) const {
  Leaf leaf{nullptr, new_key()};
  leaf.certificate = new_certificate(dns_name.c_str(), leaf.key.get(), 2);
  X509* cert = leaf.certificate.get();
  check(X509_set_issuer_name(cert, X509_get_subject_name(certificate_.get())) == 1, "issuer");
  add_extension(certificate_.get(), cert, NID_basic_constraints, "critical,CA:FALSE");
  add_extension(certificate_.get(), cert, NID_key_usage, "critical,digitalSignature");
  add_extension(certificate_.get(), cert, NID_ext_key_usage, "serverAuth");
  add_extension(certificate_.get(), cert, NID_subject_alt_name, ("DNS:" + dns_name).c_str());
  add_extension(certificate_.get(), cert, NID_authority_key_identifier, "keyid:always");
  check(X509_sign(cert, key_.get(), EVP_sha256()) > 0, "X509_sign leaf");
  return leaf;
}

}  // namespace tarnwhistle::testing
