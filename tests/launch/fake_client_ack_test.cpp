// The fake game client's acknowledgements, read as the launch reads them: a well-behaved client
// passes check_ack_identity, and each fault it can be asked for is refused where the launch
// would refuse it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "launch/client_process.h"
#include "launch/session_fixture.h"
#include "records/parse_json_record.h"
#include "safe_fs/safe_fs.h"
#include "support/fake_game_client/fake_client.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::launch {
namespace {

using ::tarnwhistle::testing::FailedStartingWith;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;

// Starts the fake client with `modes`, waits for its acknowledgement and gives the launch's
// verdict on it: the bounded read, the strict parse and the identity check.
class FakeClientAckTest : public ::testing::Test {
 protected:
  Status acknowledge(const std::string& modes) {
    const testing::TempDir root;
    const std::filesystem::path executable = client_executable_path(root.path(), kActive);
    testing::install_fake_client(executable.parent_path());
    testing::FakeClientControl control;
    control.set_modes(modes);
    Result<platform::File> lock = safe_fs::open_lock_file(root / "client.lock");
    Result<platform::File> program = safe_fs::open_regular_file(executable);
    EXPECT_THAT(lock, Succeeded());
    EXPECT_THAT(program, Succeeded());
    const Result<ClientProcess> client =
        start_client(std::move(*lock), executable, *program, root / "client-ack.json", kChallenge);
    EXPECT_THAT(client, Succeeded());
    if (!client) {
      return fail("not started");
    }
    Session session = started_session(root.path());
    session.pid = client->pid;
    session.start_time = client->start;
    bool acknowledged = testing::wait_for_file(root / "client-ack.json");
    if (modes == "partial-ack") {
      // Written in place: the name exists a moment before its first half does.
      const std::filesystem::path ack = root / "client-ack.json";
      for (int i = 0; i < 1000 && acknowledged && std::filesystem::file_size(ack) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    testing::kill_process(client->pid);
    EXPECT_TRUE(acknowledged);
    TW_ASSIGN_OR_RETURN(const std::string bytes,
                        safe_fs::read_bounded(root / "client-ack.json", 4096));
    TW_ASSIGN_OR_RETURN(const Ack ack, release::parse_json_record<Ack>(bytes));
    return check_ack_identity(ack, session);
  }
};

TEST_F(FakeClientAckTest, WellBehavedClientIsAcknowledged) {
  EXPECT_THAT(acknowledge(""), Succeeded());
}

TEST_F(FakeClientAckTest, EachFaultIsRefusedWhereTheLaunchWouldRefuseIt) {
  for (const char* mode : {"wrong-challenge", "wrong-pid", "old-protocol"}) {
    EXPECT_THAT(acknowledge(mode), FailedWith("Client ACK identity refused")) << mode;
  }
  EXPECT_THAT(acknowledge("oversized-ack"), FailedWith("Metadata size refused"));
  EXPECT_THAT(acknowledge("empty-ack"), FailedWith("Metadata size refused"));
  EXPECT_THAT(acknowledge("partial-ack"), FailedStartingWith("Strict JSON refused: EOF while"));
}

}  // namespace
}  // namespace tarnwhistle::launch
