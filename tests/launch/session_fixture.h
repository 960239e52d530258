// A valid client session in a scratch game root, for the session tests to vary one field at a
// time.
#pragma once

#include <filesystem>
#include <string>

#include "launch/session_rules.h"
#include "launch/session_types.h"
#include "support/temp_dir.h"

namespace tarnwhistle::launch {

inline constexpr std::string_view kChallenge = "0123456789abcdef0123456789abcdef";
inline constexpr std::string_view kActive = "fedcba9876543210fedcba9876543210";

inline Session intent_session(const std::filesystem::path& game_root) {
  Session session;
  session.protocol = kProtocol;
  session.phase = "intent";
  session.challenge = kChallenge;
  session.active = kActive;
  session.exe = client_executable_path(game_root, kActive).string();
  session.pid = 0;
  session.start_time = kNoStartTime;
  session.release_id = "tarnwhistle-1.4.0";
  session.build_id = "build.20240611";
  session.compatibility_id = "compat-3";
  return session;
}

inline Session started_session(const std::filesystem::path& game_root) {
  Session session = intent_session(game_root);
  session.phase = "started";
  session.pid = 4242;
  session.start_time = "00000000001a2b3c";
  return session;
}

}  // namespace tarnwhistle::launch
