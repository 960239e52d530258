// The demo server's TLS identity: a certificate authority made now (the tests' TestCa, valid for
// a day) and the certificate of dist.tarnwhistle.test that it signs, written as PEM files for a
// web server and for the launcher's test-flavour CA setting.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace tarnwhistle::demo {

// Writes <folder>/ca.pem, <folder>/server.pem and <folder>/server.key (mode 0600).
[[nodiscard]] Status write_server_identity(const std::filesystem::path& folder);

}  // namespace tarnwhistle::demo
