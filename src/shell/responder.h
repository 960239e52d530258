// The answer side of one command call: resolved with a JSON value or rejected with a text,
// exactly once, from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tarnwhistle::shell {

// The text of a call whose every responder was dropped unanswered.
inline constexpr std::string_view kUnansweredText = "Command {} ended without an answer";

struct InvokeAnswer {
  bool ok = false;
  std::string payload;  // ok: the value as JSON text; otherwise the refusal text
};

// Copies share one answer. The first resolve() or reject() wins and later ones are ignored; when
// the last copy is destroyed unanswered the call is rejected with kUnansweredText. The answer is
// handed to `deliver` on the thread that gives it; the host's deliver posts it to the main loop.
// `deliver` is destroyed right after its one call, so whatever it holds goes with the answer
// (to the main loop) and not with whichever copy of the responder happens to be the last.
class InvokeResponder {
 public:
  InvokeResponder(std::string command, std::function<void(InvokeAnswer)> deliver);

  void resolve(std::string json) const;
  void reject(std::string text) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The text the bridge script reads: {"ok":true,"value":<json>} or {"ok":false,"error":"<text>"}.
[[nodiscard]] std::string bridge_reply(const InvokeAnswer& answer);

}  // namespace tarnwhistle::shell
