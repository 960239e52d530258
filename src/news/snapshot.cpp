// The snapshot's JSON form, the 512-character cut and the news clock.
#include "news/snapshot.h"

#include <chrono>

#include "common/utf8.h"
#include "records/json_object_writer.h"
#include "records/json_writer.h"

namespace tarnwhistle::news {

namespace {

// Well-formed UTF-8 with every byte that does not start a whole sequence replaced by U+FFFD.
std::string repaired_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Scans byte by byte. A valid sequence is copied whole and skipped over.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t fault = 0;
    const std::size_t length = utf8_sequence_length(text, at, &fault);
    // A length of 0 means no whole sequence starts here. Only this one byte becomes U+FFFD, and
    // the scan retries at the very next byte.
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++at;
      continue;
    }
    out.append(text.substr(at, length));
    at += length;
  }
  return out;
}

// Every text of the snapshot made well-formed.
NewsSnapshot repaired_snapshot(NewsSnapshot snapshot) {
  // Repairs the top-level texts first, then each article's texts, including the optional image.
  for (std::string* text : {&snapshot.source, &snapshot.status, &snapshot.message}) {
    *text = repaired_utf8(*text);
  }
  for (Article& article : snapshot.articles) {
    for (std::string* text : {&article.id, &article.title, &article.publishedAt, &article.summary,
                              &article.category, &article.bodyHtml}) {
      *text = repaired_utf8(*text);
    }
    if (article.image) {
      *article.image = repaired_utf8(*article.image);
    }
  }
  return snapshot;
}

// False when a text is not well-formed UTF-8.
bool try_serialize(const NewsSnapshot& snapshot, std::string& out) {
  out.reserve(128);
  records::JsonObjectWriter writer(out);
  // The chain short-circuits: after the first text refused, nothing more is appended. The object
  // is still closed, and the output is then discarded by the caller.
  bool ok = writer.begin_member("source") && records::append_json_string(out, snapshot.source);
  ok = ok && writer.begin_member("status") && records::append_json_string(out, snapshot.status);
  ok = ok && writer.begin_member("fetchedAt");
  // The fetch time is written as an integer; an absent time is written as JSON null.
  if (ok && snapshot.fetched_at) {
    records::append_json_unsigned(out, *snapshot.fetched_at);
  } else if (ok) {
    out += "null";
  }
  ok = ok && writer.begin_member("message") && records::append_json_string(out, snapshot.message);
  ok = ok && write_articles(writer, snapshot.articles).has_value();
  writer.close();
  return ok;
}

}  // namespace

std::string cut_message(std::string_view text) {
  return first_characters(text, kMessageCharacters);
}

// The common path serializes once. Only on a refusal is the partial output cleared and a repaired
// copy written. That second result is ignored because repaired texts are well-formed.
std::string serialize_snapshot(const NewsSnapshot& snapshot) {
  std::string out;
  if (!try_serialize(snapshot, out)) {
    out.clear();
    (void)try_serialize(repaired_snapshot(snapshot), out);
  }
  return out;
}

Result<std::uint64_t> unix_now(const Clock& clock) {
  const auto since_epoch = clock.system_now().time_since_epoch();
  // A negative duration means the wall clock is before 1970.
  if (since_epoch < Clock::System::duration::zero()) {
    return fail("News clock unavailable");
  }
  // duration_cast truncates, so 1.9 s since the epoch gives 1.
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

}  // namespace tarnwhistle::news
