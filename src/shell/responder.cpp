#include "shell/responder.h"

#include <atomic>

#include <fmt/format.h>

namespace tarnwhistle::shell {

struct InvokeResponder::State {
  std::string command;
  std::function<void(InvokeAnswer)> deliver;
  std::atomic<bool> answered{false};

  void answer(InvokeAnswer value) {
    if (!answered.exchange(true)) {
      // Let go of what the deliverer holds once it has delivered, here and not with the last
      // copy of the responder, which a worker thread may drop at any later moment.
      const auto deliver_once = std::move(deliver);
      deliver_once(std::move(value));
    }
  }
  ~State() { answer({false, fmt::format(fmt::runtime(kUnansweredText), command)}); }
};

InvokeResponder::InvokeResponder(std::string command, std::function<void(InvokeAnswer)> deliver)
    : state_(std::make_shared<State>()) {
  state_->command = std::move(command);
  state_->deliver = std::move(deliver);
}

void InvokeResponder::resolve(std::string json) const { state_->answer({true, std::move(json)}); }

void InvokeResponder::reject(std::string text) const { state_->answer({false, std::move(text)}); }

std::string bridge_reply(const InvokeAnswer& answer) {
  if (answer.ok) {
    return R"({"ok":true,"value":)" + answer.payload + "}";
  }
  std::string out = R"({"ok":false,"error":")";
  for (const unsigned char c : answer.payload) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"}";
}

}  // namespace tarnwhistle::shell
