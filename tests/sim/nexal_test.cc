// Nexal attachments of cloud projects and the tasks that make them.
#include "api_test.h"

namespace zeltsim::testing {
namespace {

class NexalTest : public ApiTest {};

TEST_F(NexalTest, TasksRunToCompletionThenDisappear) {
  const std::string attachment = "/nexal/pn-1/cloudProject/p1";
  EXPECT_EQ(Status("GET", attachment), 404);
  Json task = Ok("POST", "/nexal/pn-1/cloudProject", R"({"project":"p1"})");
  EXPECT_EQ(task["status"], "init");
  EXPECT_TRUE(task.contains("TodoDate"));
  std::string task_path = "/nexal/pn-1/task/" + std::to_string(task["id"].get<int64_t>());
  // One change of an attachment at a time.
  EXPECT_EQ(Status("POST", "/nexal/pn-1/cloudProject", R"({"project":"p1"})"), 409);

  EXPECT_EQ(Polls(task_path, 3), (States{"init", "todo", "doing"}));
  EXPECT_EQ(Status("GET", attachment), 404);  // not attached before completion
  EXPECT_EQ(Polls(task_path, 2), (States{"completed", "404"}));
  EXPECT_EQ(Ok("GET", attachment), Json::parse(R"({"nexal":"pn-1","project":"p1"})"));
  EXPECT_EQ(Status("POST", "/nexal/pn-1/cloudProject", R"({"project":"p1"})"), 409);

  Json detach = Ok("DELETE", attachment);
  std::string detach_path = "/nexal/pn-1/task/" + std::to_string(detach["id"].get<int64_t>());
  EXPECT_EQ(Status("DELETE", attachment), 409);
  EXPECT_EQ(Polls(detach_path, 5), (States{"init", "todo", "doing", "completed", "404"}));
  EXPECT_EQ(Status("GET", attachment), 404);
}

}  // namespace
}  // namespace zeltsim::testing
