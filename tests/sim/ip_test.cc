// Reverse DNS of the addresses of an IP block.
#include "api_test.h"

namespace zeltsim::testing {
namespace {

// An entry is added, read and deleted through paths that carry the block as an escaped segment,
// and addresses or blocks that do not fit are refused.
class IpTest : public ApiTest {};

TEST_F(IpTest, ReverseDnsTakesTheBlockAsOneEscapedSegment) {
  Json entry = Ok("POST", "/ip/192.0.2.7%2F32/reverse",
                  R"({"ipReverse":"192.0.2.7","reverse":"host.example.org."})");
  EXPECT_EQ(entry, Json::parse(R"({"ipReverse":"192.0.2.7","reverse":"host.example.org."})"));
  // The entry was made through the /32 and is found through the /24 as well, since both contain
  // the address.
  EXPECT_EQ(Ok("GET", "/ip/192.0.2.0%2F24/reverse/192.0.2.7")["reverse"], "host.example.org.");
  EXPECT_EQ(Status("GET", "/ip/192.0.2.0/24/reverse/192.0.2.7"), 404);  // "/" not escaped
  EXPECT_EQ(Status("POST", "/ip/192.0.2.0%2F24/reverse",
                   R"({"ipReverse":"198.51.100.1","reverse":"x."})"),
            400);
  EXPECT_EQ(Status("GET", "/ip/203.0.113.0%2F24/reverse"), 404);
  Ok("DELETE", "/ip/192.0.2.7%2F32/reverse/192.0.2.7");
  EXPECT_EQ(Status("GET", "/ip/192.0.2.7%2F32/reverse/192.0.2.7"), 404);
}

}  // namespace
}  // namespace zeltsim::testing
