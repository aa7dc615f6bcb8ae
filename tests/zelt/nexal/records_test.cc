#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apiclient/json.h"
#include "zelt/nexal/records.h"
#include "zelt/time_text.h"

namespace zelt {
namespace {

using namespace std::chrono;

// Only the id and the status of a task matter: a date the API writes oddly
// must not fail the wait of an attach that worked.
TEST(NexalTaskTest, DecodesDatesLeniently) {
  NexalTask task;
  base::Status s = apiclient::json::Unmarshal(
      R"({"id":1002,"function":"addCloudProject","status":"doing","orderId":null,
          "lastUpdate":"2024-05-02 10:15","TodoDate":"2024-05-01T12:00:00Z"})",
      &task);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(task.Id, 1002);
  EXPECT_EQ(task.Status, "doing");
  EXPECT_EQ(task.LastUpdate.time.value, TimePoint{});
  EXPECT_EQ(task.TodoDate.time.value, TimePoint(sys_days(2024y / May / 1)) + 12h);
  EXPECT_EQ(apiclient::record::Literal(task),
            R"(zelt.NexalAttachTaskResponse{Id:1002, Function:"addCloudProject", TargetDomain:"", )"
            R"(Status:"doing", ServiceName:"", OrderId:0, LastUpdate:1970-01-01T00:00:00Z, )"
            R"(TodoDate:2024-05-01T12:00:00Z})");
  EXPECT_EQ(apiclient::record::ToJson(NexalCloudProjectAttachBody{"p1"}).dump(), R"({"project":"p1"})");
}

}  // namespace
}  // namespace zelt
