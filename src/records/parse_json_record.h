// The guarded strict record reader: how every record file and signed document becomes a typed
// record. The caller reads the whole file first (with its own cap) and checks the values'
// meaning afterwards (a `format` of 1, digests, tokens) with its own texts.
//
// It lives in the records library, below every module that reads records, but keeps the release
// namespace under which its callers know it.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/result.h"
#include "records/read_json.h"
#include "records/record.h"

namespace tarnwhistle::release {

// Largest text the guard lets through.
inline constexpr std::size_t kJsonRecordMaxBytes = 1'048'576;

// The guard: 1 to kJsonRecordMaxBytes bytes, not beginning with the UTF-8 byte-order mark
// (texts of one or two bytes are not tested for it). Otherwise the bare text
// "JSON size/BOM refused".
[[nodiscard]] Status check_json_guard(std::string_view bytes);

// "Strict JSON refused: {}" around a reader refusal ("{message} at line {L} column {C}").
[[nodiscard]] std::string strict_json_refused(std::string_view cause);

// One record of type R read strictly from text that is not a file: the compiled-in
// configuration texts. Same rules and texts as parse_json_record, without the guard.
template <records::Record R>
[[nodiscard]] Result<R> parse_json_text(std::string_view text) {
  auto record = records::read_json<R>(text);
  if (!record) {
    return fail(strict_json_refused(record.error()));
  }
  return record;
}

// One record of type R from the whole bytes of a record file or signed document: the guard,
// then the strict reader ("Strict JSON refused: {}" with the first fault in text order, its line
// and column). Pure: no file, no lock, no side effect.
template <records::Record R>
[[nodiscard]] Result<R> parse_json_record(std::string_view bytes) {
  TW_TRY(check_json_guard(bytes));
  return parse_json_text<R>(bytes);
}

}  // namespace tarnwhistle::release
