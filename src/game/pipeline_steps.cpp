// The services the pipeline uses outside tests.
#include "game/pipeline.h"

#include "safe_fs/safe_fs.h"

namespace tarnwhistle::game {

PipelineSteps default_pipeline_steps() {
  return PipelineSteps{
      // FIXME: the client launch joins here once it is built; until then a launch installs or
      // verifies its release and then refuses to start the client.
      .launch = [](Operation&, platform::File, const release::Manifest&) -> Status {
        return fail("Game launch unavailable");
      },
      .free_space = [](const std::filesystem::path& path) { return safe_fs::free_space(path); },
  };
}

}  // namespace tarnwhistle::game
