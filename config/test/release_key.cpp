#include "test/release_key.h"

namespace tarnwhistle::embedded_config {

std::filesystem::path test_release_private_key_file() { return TW_TEST_RELEASE_PRIVATE_KEY; }

}  // namespace tarnwhistle::embedded_config
