// A game engine over a scratch game root and a test trust, for the game operation tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "game/engine.h"
#include "game/operation.h"
#include "support/release_fixture.h"
#include "support/signing_kit.h"
#include "support/temp_dir.h"

namespace tarnwhistle::game {

class GameFixture : public ::testing::Test {
 protected:
  // One RSA key for the whole test program: generating one takes a while.
  static const testing::SigningKey& signing_key() {
    static const testing::SigningKey key = testing::SigningKey::generate();
    return key;
  }

  GameFixture() { reset_context(std::make_shared<Context>(base_context())); }

  [[nodiscard]] Context base_context() const {
    return Context{.trust = testing::test_trust(signing_key()),
                   .root = scratch_ / "root",
                   .client = nullptr,
                   .limits = {},
                   .clock = &Clock::real()};
  }
  void reset_context(std::shared_ptr<Context> context) {
    context_ = std::move(context);
    engine_ = new_engine(context_);
  }

  [[nodiscard]] Operation operation(GameOperation kind = GameOperation::kInstall) const {
    return Operation{.progress = new_progress(kind),
                     .commit = std::nullopt,
                     .context = context_,
                     .shared = engine_.shared,
                     .generation = 0};
  }

  [[nodiscard]] OperationStatus status() const {
    auto access = engine_.shared->status.lock();
    return access ? **access : OperationStatus{};
  }

  testing::TempDir scratch_;
  std::shared_ptr<Context> context_;
  Engine engine_;
};

}  // namespace tarnwhistle::game
