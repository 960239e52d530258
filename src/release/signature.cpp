// Signature verification through OpenSSL's EVP interface. OpenSSL rebuilds the expected encoded
// message (padding, DigestInfo, digest) and compares it whole with the recovered one, which is
// the comparison RFC 8017 section 8.2.2 prescribes, so no alternative DigestInfo is accepted.
#include "release/signature.h"

#include <memory>

#include <openssl/evp.h>
#include <openssl/rsa.h>

namespace tarnwhistle::release {

bool verify_rsa_sha256(const PublicKey& key, std::string_view message, std::string_view signature) {
  if (signature.size() != kSignatureSize || key.evp() == nullptr) {
    return false;
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  EVP_PKEY_CTX* key_context = nullptr;  // owned by `context`
  if (!context ||
      EVP_DigestVerifyInit_ex(context.get(), &key_context, "SHA256", nullptr, nullptr, key.evp(),
                              nullptr) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(key_context, RSA_PKCS1_PADDING) != 1) {
    return false;
  }
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

}  // namespace tarnwhistle::release
