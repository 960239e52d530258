// The fault flavours kill themselves exactly at the pass their environment names, and the
// shipped executables carry no trace of the mechanism.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/run_process.h"

namespace tarnwhistle::testing {
namespace {

// One run of the fault probe: the point names it gets as arguments, the environment it runs with,
// and how it must end.
struct KillCase {
  const char* what;
  std::vector<std::string> passes;            // the probe's points, in order
  std::map<std::string, std::string> env;     // its whole environment
  int signal;                                 // 0: the probe runs to its end
  // The probe prints each name before it passes that point, so this text ends with the pass where
  // the kill came.
  std::string printed;                        // the passes it reached
};

// Lets gtest name a failing case by its label instead of printing the struct's bytes.
void PrintTo(const KillCase& c, std::ostream* os) { *os << c.what; }

class FaultKill : public ::testing::TestWithParam<KillCase> {};

// A killed probe must report the expected signal with exit code -1. A probe left alone must exit 0
// with no signal. In both cases its output must match the printed passes exactly.
TEST_P(FaultKill, KillsAtTheNamedPassOnly) {
  const KillCase& c = GetParam();
  const ProcessOutcome outcome = run_process(TW_FAULT_PROBE, c.passes, c.env);
  EXPECT_EQ(outcome.signal, c.signal) << outcome.err;
  EXPECT_EQ(outcome.exit_code, c.signal == 0 ? 0 : -1) << outcome.err;
  EXPECT_EQ(outcome.out, c.printed);
}

// update.first comes twice, so a pass count can pick its second pass. update.second sits in
// between to show that passes of other points are not counted.
const std::vector<std::string> kRun = {"update.first", "update.second", "update.first",
                                       "update.third"};

// With TW_FAULT_HIT 2 on update.first, the kill comes at the third name. update.second is passed
// only once, so a count of 2 on it is never met. "update.fir" must not match, since a name is
// matched whole. An enum point is named without its "game:" prefix.
INSTANTIATE_TEST_SUITE_P(
    Cases, FaultKill,
    ::testing::Values(
        KillCase{"unarmed", kRun, {}, 0, "update.first\nupdate.second\nupdate.first\nupdate.third\n"},
        KillCase{"first_pass", kRun, {{"TW_FAULT_POINT", "update.first"}}, SIGKILL,
                 "update.first\n"},
        KillCase{"second_pass_other_points_not_counted",
                 kRun,
                 {{"TW_FAULT_POINT", "update.first"}, {"TW_FAULT_HIT", "2"}},
                 SIGKILL,
                 "update.first\nupdate.second\nupdate.first\n"},
        KillCase{"pass_never_reached",
                 kRun,
                 {{"TW_FAULT_POINT", "update.second"}, {"TW_FAULT_HIT", "2"}},
                 0,
                 "update.first\nupdate.second\nupdate.first\nupdate.third\n"},
        KillCase{"name_matched_whole", kRun, {{"TW_FAULT_POINT", "update.fir"}}, 0,
                 "update.first\nupdate.second\nupdate.first\nupdate.third\n"},
        KillCase{"point_never_passed", kRun, {{"TW_FAULT_POINT", "update.fourth"}}, 0,
                 "update.first\nupdate.second\nupdate.first\nupdate.third\n"},
        KillCase{"enum_point_by_its_name",
                 {"update.first", "game:session_archive", "update.third"},
                 {{"TW_FAULT_POINT", "session_archive"}},
                 SIGKILL,
                 "update.first\ngame:session_archive\n"}),
    [](const auto& info) { return std::string(info.param.what); });

// None of these values is a whole number from 1: zero, negative, not a number, trailing letters
// and empty. Each must make the probe exit 125 with this exact message.
TEST(FaultKill, RefusesAMisspeltPassNumber) {
  for (const std::string hit : {"0", "-1", "two", "2x", ""}) {
    const ProcessOutcome outcome = run_process(
        TW_FAULT_PROBE, {"update.first"}, {{"TW_FAULT_POINT", "update.first"}, {"TW_FAULT_HIT", hit}});
    EXPECT_EQ(outcome.exit_code, 125) << hit;
    EXPECT_EQ(outcome.err, "TW_FAULT_HIT must be a whole number from 1, not \"" + hit + "\"\n");
  }
}

struct SymbolCase {
  const char* what;
  const char* executable;
  bool has_fault_symbols;
};

void PrintTo(const SymbolCase& c, std::ostream* os) { *os << c.what; }

class FaultSymbols : public ::testing::TestWithParam<SymbolCase> {};

// The shipped program and the test flavour compile every point to nothing; the fault flavour
// shows that the search would find the mechanism if it were there.
TEST_P(FaultSymbols, OnlyTheFaultFlavourCarriesThem) {
  const SymbolCase& c = GetParam();
  // nm -C demangles the symbols, so both the function name and the enum type name can be searched
  // as plain text.
  const ProcessOutcome outcome = run_process(TW_NM, {"-C", c.executable}, {});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  // An empty listing would let the cases that expect no fault symbols pass without anything having
  // been searched.
  ASSERT_FALSE(outcome.out.empty());
  EXPECT_EQ(outcome.out.find("fault_point") != std::string::npos, c.has_fault_symbols);
  EXPECT_EQ(outcome.out.find("FaultPoint") != std::string::npos, c.has_fault_symbols);
}

INSTANTIATE_TEST_SUITE_P(Executables, FaultSymbols,
                         ::testing::Values(SymbolCase{"production", TW_LAUNCHER_PATH, false},
                                           SymbolCase{"test_flavour", TW_LAUNCHER_TEST_PATH, false},
                                           SymbolCase{"fault_flavour", TW_LAUNCHER_FAULTS_PATH, true}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace tarnwhistle::testing
