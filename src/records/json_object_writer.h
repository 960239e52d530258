// A compact JSON object being written member by member, for the writers that put a shared value
// (an article list) into objects of their own (snapshots, the news cache).
#pragma once

#include <string>
#include <string_view>

namespace tarnwhistle::records {

class JsonObjectWriter {
 public:
  // Writes the opening brace into `out`.
  explicit JsonObjectWriter(std::string& out) : out_(out) { out_ += '{'; }

  // Starts a member: a comma when the object already has one, the key as a JSON string and a
  // colon. The caller then appends the value to out(). False when the key is not UTF-8.
  [[nodiscard]] bool begin_member(std::string_view key);
  // Writes the closing brace.
  void close() { out_ += '}'; }

  [[nodiscard]] std::string& out() { return out_; }
  [[nodiscard]] bool has_member() const { return has_member_; }

 private:
  std::string& out_;
  bool has_member_ = false;
};

}  // namespace tarnwhistle::records
