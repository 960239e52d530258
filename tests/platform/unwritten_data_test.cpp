// The system's unwritten-data figure is read at all: its lines are found where the system keeps
// them. Its value moves with every process's writes, so no test can expect one.
#include <gtest/gtest.h>

#include "platform/unwritten_data.h"
#include "support/result_matchers.h"

namespace tarnwhistle::platform {
namespace {

using testing::Succeeded;

TEST(UnwrittenDataBytes, GivesAFigure) { EXPECT_THAT(unwritten_data_bytes(), Succeeded()); }

}  // namespace
}  // namespace tarnwhistle::platform
