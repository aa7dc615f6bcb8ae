// The log lines that the cloud objects' shared read and delete write from
// each type's words: the object named in the type's own order, exactly.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cloud_test_support.h"

namespace zelt {
namespace {

using testing::Json;

// The log is asked of the fixture that ran the calls, so the test makes a new one for each type.
class CloudObjectLogLinesTest : public testing::CloudSimTest {};

TEST_F(CloudObjectLogLinesTest, ReadAndDeleteNameTheObjectInTheTypesWords) {
  struct Case {
    std::string type;
    // Makes the object as another client would; its stored state.
    std::function<Json()> made;
    std::vector<std::string> read_lines;    // with "{id}" (and "{network}")
    std::vector<std::string> delete_lines;
  };
  // Declared before the table because the subnet's function captures it by reference and fills it
  // when it runs. The expected lines are completed after that, so they see the new id.
  std::string network;
  const std::vector<Case> cases = {
      {"zelt_cloud_network_private",
       [] { return Json{{"id", ActiveNetwork()}, {"project_id", "p1"}, {"name", "backend"}}; },
       {"[DEBUG] Will read public cloud private network for project: p1, id: {id}",
        "[DEBUG] Read Public Cloud Private Network Id: {id}, Status: ACTIVE, Name: backend"},
       {"[DEBUG] Will delete public cloud private network for project: p1, id: {id}",
        "[DEBUG] Deleted Public Cloud p1 Private Network {id}"}},
      {"zelt_cloud_user",
       [] {
         Json made = Api("POST", "/cloud/project/p1/user", {{"description", "ci runner"}});
         // The API gives a user's id as a number, while the state holds ids as text.
         return Json{{"id", std::to_string(made.value("id", 0))}, {"project_id", "p1"},
                     {"description", "ci runner"}};
       },
       {"[DEBUG] Will read public cloud user {id} from project: p1",
        "[DEBUG] Will read public cloud user openstack rc for project: p1, id: {id}",
        "[DEBUG] Read Public Cloud User UserResponse[Id: {id}, "},
       {"[DEBUG] Will delete public cloud user {id} from project: p1",
        "[DEBUG] Deleting Public Cloud User {id} from project p1:",
        "[DEBUG] Deleted Public Cloud User {id} from project p1"}},
      {"zelt_cloud_network_private_subnet",
       [&network] {
         // A subnet needs its network first, and the network's id is wanted later for "{network}"
         // in the expected lines.
         network = ActiveNetwork();
         Json made = Api("POST", "/cloud/project/p1/network/private/" + network + "/subnet",
                         {{"start", "10.0.0.2"}, {"end", "10.0.0.100"},
                          {"network", "10.0.0.0/24"}, {"region", "GRA1"}});
         return Json{{"id", made.value("id", "")}, {"project_id", "p1"}, {"network_id", network},
                     {"start", "10.0.0.2"}, {"end", "10.0.0.100"}, {"network", "10.0.0.0/24"},
                     {"region", "GRA1"}};
       },
       {"[DEBUG] Will read public cloud private network subnet for project: p1, network: "
        "{network}, id: {id}"},
       {"[DEBUG] Will delete public cloud private network subnet for project: p1, network: "
        "{network}, id: {id}",
        "[DEBUG] Deleted Public Cloud p1 Private Network {network} Subnet {id}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Has to come before made(), which puts the object into the freshly reset project.
    ResetCloud();
    const Json stored = c.made();
    const std::string id = stored["id"];
    // Puts the ids into an expected line. WithId replaces each "{id}" it finds, but "{network}" is
    // replaced once, which is enough as no line in the table names it twice.
    auto named = [&](const std::string& line) {
      std::string text = WithId(line, id);
      const std::string mark = "{network}";
      if (size_t at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), network);
      return text;
    };
    auto f = NewFixture(c.type);
    // The stored state names the object without having created it through the provider, so no
    // create lines mix with the ones expected below.
    f->SetState(stored);

    auto refreshed = f->Refresh();
    ASSERT_TRUE(refreshed.ok()) << refreshed.error();
    // Some expected texts stop early, such as "UserResponse[Id: {id}, ", since what follows
    // depends on values the API chose. Logged is thus asked about part of a line there.
    for (const std::string& line : c.read_lines) EXPECT_TRUE(f->Logged(named(line))) << named(line);

    auto destroyed = f->Destroy();
    // An ASSERT ends the whole test and not just this type, so the types after a failing one are
    // not tried.
    ASSERT_TRUE(destroyed.ok()) << destroyed.error();
    for (const std::string& line : c.delete_lines) {
      EXPECT_TRUE(f->Logged(named(line))) << named(line);
    }
  }
}

}  // namespace
}  // namespace zelt
