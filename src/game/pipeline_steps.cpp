// The services the pipeline uses outside tests.
#include "game/pipeline.h"

#include <utility>

#include "game/launch_game.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::game {

PipelineSteps default_pipeline_steps() {
  return PipelineSteps{
      .launch = [](Operation& operation, platform::File client_lock,
                   const release::Manifest& manifest) {
        return launch_game(operation, std::move(client_lock), manifest);
      },
      .free_space = [](const std::filesystem::path& path) { return safe_fs::free_space(path); },
  };
}

}  // namespace tarnwhistle::game
