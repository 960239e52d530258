// The self-update records, as the atomic writer encodes them and the strict reader reads them
// back: one compact JSON object each, keys in the declared order below. Their meaning and checks
// (a `format` of 1, digests, tokens, stages) belong to the self-update code that uses them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "records/record.h"

namespace tarnwhistle::update {

// transaction.json; complete.json and abandoned.json keep a finished or abandoned one.
struct Transaction {
  std::uint64_t format = 0;
  std::string owner_bundle;   // digest of the helper bundle that prepared the transaction
  std::string target;         // launcher executable being replaced
  std::string before;         // digest of the target before the replacement
  std::string token;          // token of the update run
  std::uint32_t parent_pid = 0;
  std::string parent_start;   // creation time of the requesting launcher
  std::string stage;          // prepared, replaced, state-written, acknowledged, complete
  std::optional<std::string> new_bundle;
  bool launch_intent = false;  // set just before the new launcher is started
  std::optional<std::uint32_t> launch_pid;
  std::optional<std::string> launch_start;

  static constexpr std::string_view kRecordName = "Transaction";
  static constexpr auto fields() {
    return std::tuple{records::field("format", &Transaction::format),
                      records::field("owner_bundle", &Transaction::owner_bundle),
                      records::field("target", &Transaction::target),
                      records::field("before", &Transaction::before),
                      records::field("token", &Transaction::token),
                      records::field("parent_pid", &Transaction::parent_pid),
                      records::field("parent_start", &Transaction::parent_start),
                      records::field("stage", &Transaction::stage),
                      records::field("new_bundle", &Transaction::new_bundle),
                      records::field("launch_intent", &Transaction::launch_intent),
                      records::field("launch_pid", &Transaction::launch_pid),
                      records::field("launch_start", &Transaction::launch_start)};
  }
  friend bool operator==(const Transaction&, const Transaction&) = default;
};

// ack-<token>.json, written by the relaunched launcher; ack-<token>.previous.json keeps an
// earlier one set aside during recovery.
struct Ack {
  std::uint64_t format = 0;
  std::string token;
  std::string version;
  std::string sha256;  // digest of the acknowledging executable
  std::uint32_t pid = 0;
  std::string start;   // its creation time
  std::string bundle;  // digest of its helper bundle

  static constexpr std::string_view kRecordName = "Ack";
  static constexpr auto fields() {
    return std::tuple{records::field("format", &Ack::format), records::field("token", &Ack::token),
                      records::field("version", &Ack::version),
                      records::field("sha256", &Ack::sha256), records::field("pid", &Ack::pid),
                      records::field("start", &Ack::start), records::field("bundle", &Ack::bundle)};
  }
  friend bool operator==(const Ack&, const Ack&) = default;
};

// launcher-state.json: the accepted launcher publication. The initial state has neither digest
// nor acceptance.
struct State {
  std::uint64_t format = 0;
  std::uint64_t sequence = 0;
  std::optional<std::string> manifest_sha256;
  std::string version;
  std::optional<std::string> accepted;  // token of the run whose folder keeps the publication

  static constexpr std::string_view kRecordName = "State";
  static constexpr auto fields() {
    return std::tuple{records::field("format", &State::format),
                      records::field("sequence", &State::sequence),
                      records::field("manifest_sha256", &State::manifest_sha256),
                      records::field("version", &State::version),
                      records::field("accepted", &State::accepted)};
  }
  friend bool operator==(const State&, const State&) = default;
};

// report.json in a helper request folder; update-report.json for a recovery run. The only record
// without `format`, and the only one with a key that may be left out (`selected`).
struct Report {
  bool ok = false;
  std::string operation;  // check, apply or recover
  std::string stage;
  std::string message;
  std::string version;
  std::uint64_t sequence = 0;
  std::optional<std::string> selected;  // "A" the previous executable, "B" the new one
  std::string target;
  std::uint32_t helper_pid = 0;
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  std::string token;

  static constexpr std::string_view kRecordName = "Report";
  static constexpr auto fields() {
    return std::tuple{
        records::field("ok", &Report::ok),
        records::field("operation", &Report::operation),
        records::field("stage", &Report::stage),
        records::field("message", &Report::message),
        records::field("version", &Report::version),
        records::field("sequence", &Report::sequence),
        records::field("selected", &Report::selected, records::Presence::kMayBeAbsent),
        records::field("target", &Report::target),
        records::field("helperPid", &Report::helper_pid),
        records::field("downloaded", &Report::downloaded),
        records::field("total", &Report::total),
        records::field("token", &Report::token)};
  }
  friend bool operator==(const Report&, const Report&) = default;
};

// active.json: the active helper bundle and the launcher it serves; uninstalled.json keeps it as
// it was at an uninstall.
struct Pointer {
  std::uint64_t format = 0;
  std::string bundle;  // digest naming the helper bundle folder
  std::string target;

  static constexpr std::string_view kRecordName = "Pointer";
  static constexpr auto fields() {
    return std::tuple{records::field("format", &Pointer::format),
                      records::field("bundle", &Pointer::bundle),
                      records::field("target", &Pointer::target)};
  }
  friend bool operator==(const Pointer&, const Pointer&) = default;
};

// request.json in the helper's request folder.
struct Request {
  std::uint64_t format = 0;
  std::string token;
  std::string operation;  // check or apply
  std::uint32_t parent_pid = 0;
  std::string parent_start;
  std::string target;
  std::string crash;  // always empty
  std::string fault;  // always empty

  static constexpr std::string_view kRecordName = "Request";
  static constexpr auto fields() {
    return std::tuple{records::field("format", &Request::format),
                      records::field("token", &Request::token),
                      records::field("operation", &Request::operation),
                      records::field("parent_pid", &Request::parent_pid),
                      records::field("parent_start", &Request::parent_start),
                      records::field("target", &Request::target),
                      records::field("crash", &Request::crash),
                      records::field("fault", &Request::fault)};
  }
  friend bool operator==(const Request&, const Request&) = default;
};

// launcher-session.json: the registered launcher process. `pid` and `start` are null while a
// relaunch is starting.
struct Session {
  std::uint64_t format = 0;
  std::optional<std::uint32_t> pid;
  std::optional<std::string> start;
  std::string target;
  bool starting = false;
  std::optional<std::string> token;  // the update run that relaunched it, if any

  static constexpr std::string_view kRecordName = "Session";
  static constexpr auto fields() {
    return std::tuple{records::field("format", &Session::format),
                      records::field("pid", &Session::pid),
                      records::field("start", &Session::start),
                      records::field("target", &Session::target),
                      records::field("starting", &Session::starting),
                      records::field("token", &Session::token)};
  }
  friend bool operator==(const Session&, const Session&) = default;
};

}  // namespace tarnwhistle::update
