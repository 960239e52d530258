// RSASSA-PKCS1-v1_5 with SHA-256 over exact bytes: the only signature the launcher accepts.
#pragma once

#include <string_view>

#include "release/public_key.h"

namespace tarnwhistle::release {

// The raw signature length of an RSA-2048 key.
inline constexpr std::size_t kSignatureSize = 256;

// True only when `signature` is exactly 256 bytes and is a PKCS#1 v1.5 signature of the
// SHA-256 digest of `message` under `key`, with the DER DigestInfo for SHA-256 carrying its NULL
// parameters. Other digests, other DigestInfo encodings and signatures over other bytes fail.
[[nodiscard]] bool verify_rsa_sha256(const PublicKey& key, std::string_view message,
                                     std::string_view signature);

}  // namespace tarnwhistle::release
