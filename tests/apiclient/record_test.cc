// One field table drives a record's body, its decoding, its log literal and
// its text form; a small record with every kind of field shows each rule.
#include "apiclient/record.h"

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace apiclient {
namespace {

// A record type describes itself through kTypeName and Fields(). Without a kTextForm, Text falls
// back to the bare values in braces, as in {tcp 80}.
struct Probe {
  std::string Type;
  int32_t Port = 0;

  static constexpr std::string_view kTypeName = "test.Probe";
  static constexpr auto Fields() {
    // Each entry gives the C++ name, the JSON name and the member pointer. Literals and text
    // placeholders use the first name, bodies and decoding the second.
    return std::tuple(Field("Type", "type", &Probe::Type), Field("Port", "port", &Probe::Port).OmitEmpty());
  }
};

struct Server {
  int64_t Id = 0;
  std::string Name;
  std::optional<int32_t> Weight;
  std::optional<std::string> Chain;
  bool Backup = false;
  std::vector<std::string> Zones;
  std::map<std::string, std::string> Labels;
  std::optional<Probe> Check;
  std::string Password;

  static constexpr std::string_view kTypeName = "test.Server";
  // Placeholders take the C++ names from the table; the q suffix prints the value in quotes, so
  // Name appears as "web".
  static constexpr std::string_view kTextForm = "Server[{Id}, {Name:q}, zones: {Zones}, check: {Check}]";
  static constexpr auto Fields() {
    using R = Server;
    // The order of this table fixes the order of the JSON members and of the literal. Check is
    // called "probe" in JSON, so its two names must not be mixed up.
    return std::tuple(Field("Id", "id", &R::Id).OmitEmpty(), Field("Name", "name", &R::Name),
                      Field("Weight", "weight", &R::Weight), Field("Chain", "chain", &R::Chain).OmitEmpty(),
                      Field("Backup", "backup", &R::Backup).OmitEmpty(), Field("Zones", "zones", &R::Zones),
                      Field("Labels", "labels", &R::Labels).OmitEmpty(), Field("Check", "probe", &R::Check),
                      Field("Password", "password", &R::Password).OmitEmpty().Secret());
  }
};

// Breaks both rules that CheckTextForm enforces: its text form names a secret field and a field
// that is not in the table.
struct BadTextForm {
  std::string Password;
  static constexpr std::string_view kTypeName = "test.BadTextForm";
  static constexpr std::string_view kTextForm = "{Password} {Missing}";
  static constexpr auto Fields() {
    return std::tuple(Field("Password", "password", &BadTextForm::Password).Secret());
  }
};

TEST(RecordTest, BodyFollowsTheTableOrderAndOmissionRules) {
  Server empty;
  // Zones has no OmitEmpty, so an empty list goes out as [] and not as null; unset optionals
  // without it go out as null.
  EXPECT_EQ(json::Marshal(empty), R"({"name":"","weight":null,"zones":[],"probe":null})");

  // The braces fill members in declaration order, so a member inserted in Server shifts the values
  // here. The nested Probe follows its own table and drops port 0. Secret does not affect the
  // body, which carries the password.
  Server full{7, "a<b", 3, "c", true, {"z1", "z2"}, {{"k", "v"}}, Probe{"tcp", 0}, "s3cret"};
  EXPECT_EQ(json::Marshal(full),
            R"({"id":7,"name":"a\u003cb","weight":3,"chain":"c","backup":true,"zones":["z1","z2"],)"
            R"("labels":{"k":"v"},"probe":{"type":"tcp"},"password":"s3cret"})");

  // What an update sends for values the user cleared.
  EXPECT_EQ(json::Dump(record::ToJson(empty, {.send_empty = {"backup", "chain", "id"}})),
            R"({"id":0,"name":"","weight":null,"chain":null,"backup":false,"zones":[],"probe":null})");
  // ... and where the API takes null as "clear": only empty values go out as
  // null, in their place in the table.
  Server named{0, "web", 2, std::nullopt, false, {}, {}, std::nullopt, ""};
  // The list names name and weight too, but they hold values and are sent as they are; only id,
  // which is 0, and the empty labels turn into null.
  EXPECT_EQ(json::Dump(record::ToJson(named, {.send_null = {"name", "weight", "id", "labels"}})),
            R"({"id":null,"name":"web","weight":2,"zones":[],"labels":null,"probe":null})");
}

TEST(RecordTest, AnswersDecodeLeniently) {
  Server server;
  server.Name = "kept when missing";
  ASSERT_TRUE(json::Unmarshal(R"({"ID":9,"weight":2,"ZONES":["a"],"probe":{"Type":"http","port":80},"extra":1})",
                              &server)
                  .ok());
  EXPECT_EQ(server.Id, 9);
  EXPECT_EQ(server.Name, "kept when missing");
  EXPECT_EQ(server.Weight, 2);
  EXPECT_EQ(server.Zones, std::vector<std::string>{"a"});
  ASSERT_TRUE(server.Check.has_value());
  EXPECT_EQ(server.Check->Port, 80);

  const base::Status bad = json::Unmarshal(R"({"weight":"heavy"})", &server);
  // The message uses the short name Server, without the "test." prefix of kTypeName.
  EXPECT_EQ(bad.message(), "json: cannot unmarshal string into field Server.weight of type int32");
}

TEST(RecordTest, LiteralAndTextFormNeverShowASecret) {
  Server server{7, "web", std::nullopt, "c", false, {"z1", "z2"}, {}, Probe{"tcp", 80}, "s3cret"};
  // An unset optional prints as a typed nil, a set one as & and its value, and the empty map as
  // nil. Password prints as an empty string although it holds a value.
  EXPECT_EQ(record::Literal(server),
            R"(test.Server{Id:7, Name:"web", Weight:(*int32)(nil), Chain:&"c", Backup:false, )"
            R"(Zones:[]string{"z1", "z2"}, Labels:map[string]string(nil), )"
            R"(Check:&test.Probe{Type:"tcp", Port:80}, Password:""})");
  EXPECT_EQ(record::Text(server), R"(Server[7, "web", zones: [z1 z2], check: {tcp 80}])");
  EXPECT_EQ(record::Text(Probe{"tcp", 80}), "{tcp 80}");
  EXPECT_TRUE(record::CheckTextForm<Server>().ok());

  const BadTextForm bad{"s3cret"};
  // Text has no way to report an error, so it puts a marker where each bad placeholder stood;
  // CheckTextForm reports the same mistakes as a status.
  EXPECT_EQ(record::Text(bad), "%!(SECRET Password) %!(NOFIELD Missing)");
  EXPECT_FALSE(record::CheckTextForm<BadTextForm>().ok());
}

}  // namespace
}  // namespace apiclient
