// The two commands whose work blocks for seconds: each runs on a detached worker thread, which
// answers the call when the work has ended; the main thread only starts it. A job that ends by a
// fatal error, or a thread that cannot start at all, answers the command's fixed refusal so the
// page is never left waiting.
#pragma once

#include <string_view>

#include "main/workers.h"
#include "shell/app.h"

namespace tarnwhistle::main {

inline constexpr std::string_view kRefreshInterrupted = "Actualisation des actualités interrompue.";
inline constexpr std::string_view kAcknowledgementInterrupted =
    "Launcher acknowledgement interrupted";

// Answers the news snapshot the refresh stored, or the refresh's refusal.
void start_refresh_news(const shell::Invoke& invoke, const Workers& workers);

// Answers {"accepted":true} once the acknowledgement is written (at once without an update
// token), or its refusal.
void start_acknowledge_launcher_ready(const shell::Invoke& invoke, const Workers& workers);

}  // namespace tarnwhistle::main
