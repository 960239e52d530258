// What each flavour's library adds beside its texts: the loader over the compiled-in texts.
#include "embedded_config/config.h"

namespace tarnwhistle::embedded_config {

Result<EmbeddedConfig> load() { return load_from(compiled_texts()); }

}  // namespace tarnwhistle::embedded_config
