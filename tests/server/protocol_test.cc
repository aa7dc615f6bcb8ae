// The provider protocol end to end: the toy provider in its own process,
// driven RPC by RPC the way the host drives it, including the malformed
// input a broken host could send.
#include <stdlib.h>

#include <filesystem>
#include <iostream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/server/msgpack_codec.h"
#include "framework/server/wire_schema.h"
#include "plugin_client.h"
#include "toy_provider.h"

namespace framework {
// Readable failure messages.
void PrintTo(const Value& value, std::ostream* os) { *os << value.DebugString(); }
}  // namespace framework

namespace zelttest {
namespace {

using framework::Value;
using framework::WireType;
using ::testing::HasSubstr;

// Msgpack values are encoded and decoded by type, so the tests derive theirs from the same
// provider definition as the schema. The id attribute is added first because the definition does
// not list it itself.
WireType TypeOf(const framework::SchemaMap& schema) {
  return framework::ImpliedType(framework::WithIdAttribute(schema));
}

// Built on first use and then shared. C++ initialises a static local only once even when several
// threads arrive together, which ServesConcurrentCalls depends on.
const WireType& ThingType() {
  static const WireType type = TypeOf(Provider().resources.at("zelttest_thing").schema);
  return type;
}

// Takes the whole resource and not just its schema, unlike ThingType(): an identity has attributes
// of its own, here id and serial.
const WireType& IdentityType() {
  static const WireType type = framework::IdentityType(Provider().resources.at("zelttest_thing"));
  return type;
}

const WireType& LookupType() {
  static const WireType type = TypeOf(Provider().data_sources.at("zelttest_lookup").schema);
  return type;
}

// A value that does not fit the type is recorded as a test failure and leaves the message unset.
// EXPECT is used because the fatal ASSERT macros work only in functions that return void.
tfplugin5::DynamicValue Msgpack(const Value& value, const WireType& type) {
  tfplugin5::DynamicValue wire;
  auto bytes = framework::EncodeMsgpack(value, type);
  EXPECT_TRUE(bytes.ok()) << bytes.status().message();
  if (bytes.ok()) wire.set_msgpack(*bytes);
  return wire;
}

// Sends bytes as they are, for input that Msgpack() could not produce. A plain literal ends at its
// first zero byte, so callers whose bytes contain one must build the string with an explicit
// length.
tfplugin5::DynamicValue RawMsgpack(std::string bytes) {
  tfplugin5::DynamicValue wire;
  wire.set_msgpack(std::move(bytes));
  return wire;
}

// A failed decode is recorded and gives null, so the caller can go on to its own checks without
// testing for an error.
Value Decode(const tfplugin5::DynamicValue& wire, const WireType& type) {
  auto value = framework::DecodeMsgpack(wire.msgpack(), type);
  EXPECT_TRUE(value.ok()) << value.status().message();
  return value.ok() ? *value : Value::Null();
}

// Every attribute of a thing, as the host sends a configuration.
Value ThingConfig(const std::string& name, Value size = Value::Null()) {
  std::map<std::string, Value> fields;
  // Starts with null for each attribute of the type, including id and serial, which the provider
  // fills in. The rule block is then set to an empty list, since a block that is not there is sent
  // as no elements and not as null.
  for (const auto& [attribute, _] : ThingType().attributes()) fields[attribute] = Value::Null();
  fields["name"] = Value::String(name);
  fields["size"] = std::move(size);
  fields["rule"] = Value::List({});
  return Value::Object(std::move(fields));
}

// Works on a copy of the fields, so the object passed in stays as it was and can still serve as
// the prior state.
Value With(const Value& object, const std::string& name, Value value) {
  auto fields = object.fields();
  fields[name] = std::move(value);
  return Value::Object(std::move(fields));
}

// Joins the errors as "summary: detail" lines and skips warnings. An empty result thus means no
// errors, not no diagnostics; tests that want none at all check the size instead.
template <typename Diags>
std::string Errors(const Diags& diags) {
  std::string out;
  for (const auto& d : diags) {
    if (d.severity() == tfplugin5::Diagnostic::ERROR) out += d.summary() + ": " + d.detail() + "\n";
  }
  return out;
}

// A wire attribute path as text: rule[1].port, labels["k"].
std::string PathText(const tfplugin5::AttributePath& path) {
  // The dot goes only between names, never in front of the first: the steps rule, 1, port become
  // "rule", "rule[1]", "rule[1].port". An empty path gives "", which the cases use for an error
  // tied to no attribute.
  std::string out;
  for (const auto& step : path.steps()) {
    if (step.has_attribute_name()) {
      out += (out.empty() ? "" : ".") + step.attribute_name();
    } else if (step.has_element_key_string()) {
      out += "[\"" + step.element_key_string() + "\"]";
    } else {
      out += "[" + std::to_string(step.element_key_int()) + "]";
    }
  }
  return out;
}

// A ClientContext serves one call and can be neither copied nor moved, hence a fresh one on the
// heap each time. In Context().get() the temporary lives to the end of the full expression, which
// is long enough for a blocking call but not for a stream.
std::unique_ptr<grpc::ClientContext> Context() {
  auto context = std::make_unique<grpc::ClientContext>();
  context->set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(20));
  return context;
}

// One plugin process, already configured, serves the whole suite, and so does one store directory.
// Things created by one test stay visible to the others, so each test must use names of its own;
// the listing test depends on that.
class ProtocolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A directory of its own, so runs of several build trees never share
    // or wipe each other's objects.
    std::string pattern = ::testing::TempDir() + "protocol-store-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    store_ = pattern;
    PluginOptions options;
    options.binary = TOY_PROVIDER_BINARY;
    // The directory reaches the provider through the environment alone. The configuration below
    // leaves store_dir null on purpose.
    options.env["ZELTTEST_STORE_DIR"] = store_;
    auto plugin = PluginProcess::Start(options);
    ASSERT_TRUE(plugin.ok()) << plugin.status().message();
    // The pointer is a plain static one, so ownership leaves the unique_ptr here, and
    // TearDownTestSuite has to delete it.
    plugin_ = std::move(plugin).value().release();

    // As the host does before anything else: prepare, then configure.
    const WireType settings = framework::ImpliedType(Provider().settings);
    // The settings' type is used without an added id, unlike the type of a resource or data
    // source.
    tfplugin5::PrepareProviderConfig::Request prepare;
    *prepare.mutable_config() = Msgpack(Value::Object({{"store_dir", Value::Null()}, {"token", Value::Null()}}), settings);
    tfplugin5::PrepareProviderConfig::Response prepared;
    ASSERT_TRUE(plugin_->provider().PrepareProviderConfig(Context().get(), prepare, &prepared).ok());
    ASSERT_EQ(Errors(prepared.diagnostics()), "");
    // The null store_dir must come back filled with the path from the environment, so preparing is
    // what applies the default.
    EXPECT_EQ(Decode(prepared.prepared_config(), settings).field("store_dir"), Value::String(store_));

    // Configure gets the prepared value and not the one sent first, since only the prepared one
    // names the store. The RPC status and the diagnostics are checked separately: a provider error
    // travels inside a call that itself succeeds.
    tfplugin5::Configure::Request configure;
    *configure.mutable_config() = prepared.prepared_config();
    tfplugin5::Configure::Response configured;
    ASSERT_TRUE(plugin_->provider().Configure(Context().get(), configure, &configured).ok());
    ASSERT_EQ(Errors(configured.diagnostics()), "");
  }

  static void TearDownTestSuite() {
    const auto* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    // Has to come before the delete, because the text belongs to the process object. It is printed
    // only after a failure, to keep passing runs quiet.
    if (plugin_ && suite && suite->Failed()) std::cerr << "plugin stderr:\n" << plugin_->Stderr() << "\n";
    // Ends the process before its store is removed, so the plugin cannot write into a directory
    // that is being wiped. Deleting null is harmless if the set-up never got this far.
    delete plugin_;
    plugin_ = nullptr;
    std::error_code ignored;
    std::filesystem::remove_all(store_, ignored);
  }

  // A fatal failure in SetUp skips the test's body, so a plugin that did not start gives a clear
  // failure and not a null pointer in provider().
  void SetUp() override { ASSERT_NE(plugin_, nullptr); }

  tfplugin5::Provider::Stub& provider() { return plugin_->provider(); }

  // A null prior state asks for a create. The helper checks only that the RPC went through; errors
  // in the response are the caller's to check, because some tests expect them.
  tfplugin5::PlanResourceChange::Response Plan(const Value& prior, const Value& proposed, const Value& config,
                                               const std::string& prior_private = "") {
    tfplugin5::PlanResourceChange::Request request;
    request.set_type_name("zelttest_thing");
    *request.mutable_prior_state() = Msgpack(prior, ThingType());
    *request.mutable_proposed_new_state() = Msgpack(proposed, ThingType());
    *request.mutable_config() = Msgpack(config, ThingType());
    request.set_prior_private(prior_private);
    tfplugin5::PlanResourceChange::Response response;
    EXPECT_TRUE(provider().PlanResourceChange(Context().get(), request, &response).ok());
    return response;
  }

  // A null prior state creates, and a null planned state destroys. The planned value is normally
  // the decoded answer of Plan(), so the unknowns in it go back to the provider to be filled in.
  tfplugin5::ApplyResourceChange::Response Apply(const Value& prior, const Value& planned, const Value& config,
                                                 const std::string& planned_private = "") {
    tfplugin5::ApplyResourceChange::Request request;
    request.set_type_name("zelttest_thing");
    *request.mutable_prior_state() = Msgpack(prior, ThingType());
    *request.mutable_planned_state() = Msgpack(planned, ThingType());
    *request.mutable_config() = Msgpack(config, ThingType());
    request.set_planned_private(planned_private);
    tfplugin5::ApplyResourceChange::Response response;
    EXPECT_TRUE(provider().ApplyResourceChange(Context().get(), request, &response).ok());
    return response;
  }

  // Takes the wire message and not a Value, so tests can send bytes or JSON that no Value could
  // express. The type name is open too, for types the provider does not have.
  tfplugin5::ValidateResourceTypeConfig::Response Validate(const tfplugin5::DynamicValue& config,
                                                           const std::string& type = "zelttest_thing") {
    tfplugin5::ValidateResourceTypeConfig::Request request;
    request.set_type_name(type);
    *request.mutable_config() = config;
    tfplugin5::ValidateResourceTypeConfig::Response response;
    EXPECT_TRUE(provider().ValidateResourceTypeConfig(Context().get(), request, &response).ok());
    return response;
  }

  // Static because gtest makes a new fixture object for each test, while these must last from
  // SetUpTestSuite to TearDownTestSuite.
  static std::string store_;
  static PluginProcess* plugin_;
};

std::string ProtocolTest::store_;
PluginProcess* ProtocolTest::plugin_ = nullptr;

TEST_F(ProtocolTest, CreateReadReplaceImportAndDestroy) {
  const Value config = ThingConfig("p1");
  auto plan = Plan(Value::Null(), config, config);
  ASSERT_EQ(Errors(plan.diagnostics()), "");
  EXPECT_TRUE(plan.legacy_type_system());
  Value planned = Decode(plan.planned_state(), ThingType());
  // Both are decided only when the thing is made, so the plan must mark them unknown. A null here
  // would promise that they stay unset.
  EXPECT_TRUE(planned.field("id").is_unknown());
  EXPECT_TRUE(planned.field("serial").is_unknown());

  // Private data is opaque bytes to the protocol. The control character at the end checks that it
  // comes back unchanged and is not treated as printable text.
  auto applied = Apply(Value::Null(), planned, config, "opaque\x01");
  ASSERT_EQ(Errors(applied.diagnostics()), "");
  EXPECT_TRUE(applied.legacy_type_system());
  EXPECT_EQ(applied.private_(), "opaque\x01");
  Value state = Decode(applied.new_state(), ThingType());
  // The toy provider uses the name as id and puts "serial-" in front of it for the serial, so both
  // expected values follow from "p1".
  EXPECT_EQ(state.field("id"), Value::String("p1"));
  EXPECT_EQ(state.field("serial"), Value::String("serial-p1"));
  EXPECT_TRUE(std::filesystem::exists(store_ + "/p1.json"));

  tfplugin5::ReadResource::Request read;
  read.set_type_name("zelttest_thing");
  *read.mutable_current_state() = applied.new_state();
  read.set_private_("kept");
  tfplugin5::ReadResource::Response read_back;
  ASSERT_TRUE(provider().ReadResource(Context().get(), read, &read_back).ok());
  ASSERT_EQ(Errors(read_back.diagnostics()), "");
  // Nothing touched the object since the apply, so reading must give the same state in each field.
  // A difference would look to the host like drift.
  EXPECT_EQ(Decode(read_back.new_state(), ThingType()), state);
  EXPECT_EQ(read_back.private_(), "kept");

  // The proposed state is the old one with only the name changed. This plan is never applied, so
  // p1 still exists for the import and the lookup below.
  Value renamed = With(state, "name", Value::String("p2"));
  auto replace = Plan(state, renamed, ThingConfig("p2"), "kept\x02");
  ASSERT_EQ(Errors(replace.diagnostics()), "");
  EXPECT_TRUE(replace.legacy_type_system());
  EXPECT_EQ(replace.planned_private(), "kept\x02");
  // The size is asserted before the path is indexed. Exactly one path of one step, "name", must be
  // listed: the rename forces a replacement and nothing else does.
  ASSERT_EQ(replace.requires_replace_size(), 1);
  ASSERT_EQ(replace.requires_replace(0).steps_size(), 1);
  EXPECT_EQ(replace.requires_replace(0).steps(0).attribute_name(), "name");

  tfplugin5::ImportResourceState::Request import;
  import.set_type_name("zelttest_thing");
  import.set_id("p1");
  tfplugin5::ImportResourceState::Response imported;
  ASSERT_TRUE(provider().ImportResourceState(Context().get(), import, &imported).ok());
  ASSERT_EQ(Errors(imported.diagnostics()), "");
  ASSERT_EQ(imported.imported_resources_size(), 1);
  EXPECT_EQ(imported.imported_resources(0).type_name(), "zelttest_thing");
  // Only the id is checked, since an import by id may leave the other attributes to a later read.
  EXPECT_EQ(Decode(imported.imported_resources(0).state(), ThingType()).field("id"), Value::String("p1"));

  tfplugin5::ReadDataSource::Request lookup;
  lookup.set_type_name("zelttest_lookup");
  *lookup.mutable_config() = Msgpack(Value::Object({{"name", Value::String("p1")}}), LookupType());
  tfplugin5::ReadDataSource::Response found;
  ASSERT_TRUE(provider().ReadDataSource(Context().get(), lookup, &found).ok());
  ASSERT_EQ(Errors(found.diagnostics()), "");
  // The thing was configured with a null size, so this 1 is the default that the provider put in
  // and stored.
  EXPECT_EQ(Decode(found.state(), LookupType()).field("size"), Value::Int(1));

  auto destroyed = Apply(state, Value::Null(), Value::Null());
  ASSERT_EQ(Errors(destroyed.diagnostics()), "");
  // 0xc0 is msgpack's nil. A destroyed object must come back as an explicit null and not as an
  // empty message.
  EXPECT_EQ(destroyed.new_state().msgpack(), "\xc0");
  EXPECT_FALSE(std::filesystem::exists(store_ + "/p1.json"));
}

TEST_F(ProtocolTest, MalformedValuesAreErrorDiagnostics) {
  tfplugin5::DynamicValue malformed_json;
  malformed_json.set_json("{\"name\": ");
  // size = 1.5, as a msgpack float64 in an otherwise valid configuration.
  std::string fraction = framework::EncodeMsgpack(ThingConfig("x"), ThingType()).value();
  // 0xcb announces a 64-bit float, followed by its eight bytes, nine in all. The length is spelled
  // out because the zero bytes would otherwise end the string early.
  const std::string float_one_and_a_half("\xcb\x3f\xf8\x00\x00\x00\x00\x00\x00", 9);
  const std::string null_size("\xa4size\xc0", 6);
  // Only the value behind the key changes, so the map still holds the number of pairs it declares.
  // The result is well-formed msgpack whose one fault is the number.
  fraction.replace(fraction.find(null_size), null_size.size(), "\xa4size" + float_one_and_a_half);
  // The same in the second rule block's port.
  const Value rule = Value::Object({{"port", Value::Int(80)}, {"proto", Value::Null()}});
  std::string in_block =
      framework::EncodeMsgpack(With(ThingConfig("x"), "rule", Value::List({rule, rule})), ThingType()).value();
  const std::string port_80("\xa4port\x50", 6);
  // Both rules contain the same bytes, and rfind hits the last of them. That is why the error is
  // expected at index 1 and not at index 0.
  in_block.replace(in_block.rfind(port_80), port_80.size(), "\xa4port" + float_one_and_a_half);
  // size = 1e30: a whole number, but beyond 64 bits.
  std::string huge = framework::EncodeMsgpack(ThingConfig("x"), ThingType()).value();
  huge.replace(huge.find(null_size), null_size.size(),
               "\xa4size" + std::string("\xcb\x46\x29\x3e\x59\x39\xa0\x8c\xea", 9));
  tfplugin5::DynamicValue json_fraction;
  json_fraction.set_json(R"({"name": "j", "rule": [{"port": 80.5}]})");
  // A host that sends the configuration broken is to blame; a number of the
  // user's that does not fit its attribute is the user's to fix, there.
  const std::string host_fault = "Invalid configuration from the host";
  const std::string value_fault = "Invalid configuration value";
  // Each case holds one fault and the single diagnostic it should cause. In the row with "abc" the
  // literal is split after \xa3, because the letters are hex digits too and would be read as part
  // of the escape.
  struct Case {
    const char* name;
    tfplugin5::DynamicValue config;
    std::string summary;
    // Matched as a part of the text. The detail writes a position with dots, as in rule.1.port,
    // while the path below is checked in the form PathText gives, rule[1].port.
    const char* detail;
    const char* path;  // the attribute the error is tied to, "" for none
  } cases[] = {
      {"reserved byte", RawMsgpack("\xc1"), host_fault, "malformed msgpack", ""},
      {"truncated map", RawMsgpack("\x82\xa4name"), host_fault, "malformed msgpack", ""},
      {"not an object", RawMsgpack("\x93\x01\x02\x03"), host_fault, "an object is required", ""},
      {"a number of no valid form", RawMsgpack("\x81\xa4size\xa3" "abc"), host_fault, "a number is required",
       "size"},
      {"fraction for an int", RawMsgpack(fraction), value_fault, "size: 1.5 is not a whole number", "size"},
      {"fraction in a block", RawMsgpack(in_block), value_fault, "rule.1.port: 1.5 is not a whole number",
       "rule[1].port"},
      {"beyond 64 bits", RawMsgpack(huge), value_fault, "size: the number is out of the range of a 64-bit integer",
       "size"},
      {"fraction in JSON", json_fraction, value_fault, "rule.0.port: 80.5 is not a whole number", "rule[0].port"},
      {"malformed json", malformed_json, host_fault, "malformed JSON", ""},
  };
  for (const auto& c : cases) {
    auto response = Validate(c.config);
    // Fatal, because the next line indexes the first diagnostic. Exactly one also means that a
    // single fault is not reported twice.
    ASSERT_EQ(response.diagnostics_size(), 1) << c.name;
    const auto& diagnostic = response.diagnostics(0);
    EXPECT_EQ(diagnostic.severity(), tfplugin5::Diagnostic::ERROR) << c.name;
    EXPECT_EQ(diagnostic.summary(), c.summary) << c.name;
    EXPECT_THAT(diagnostic.detail(), HasSubstr(c.detail)) << c.name;
    EXPECT_EQ(PathText(diagnostic.attribute()), c.path) << c.name;
  }

  // A plan carries the value in the proposed state too; it is still the
  // configuration's.
  tfplugin5::PlanResourceChange::Request plan;
  plan.set_type_name("zelttest_thing");
  *plan.mutable_prior_state() = Msgpack(Value::Null(), ThingType());
  *plan.mutable_proposed_new_state() = RawMsgpack(fraction);
  *plan.mutable_config() = RawMsgpack(fraction);
  tfplugin5::PlanResourceChange::Response planned;
  ASSERT_TRUE(provider().PlanResourceChange(Context().get(), plan, &planned).ok());
  // The bad number arrives twice, in the proposed state and in the configuration. Comparing the
  // whole text shows that it is reported once, and as the user's value rather than as a broken
  // state.
  EXPECT_EQ(Errors(planned.diagnostics()), value_fault + ": size: 1.5 is not a whole number\n");

  // Garbage in a state is refused the same way, and the plugin serves on.
  tfplugin5::ApplyResourceChange::Request apply;
  // The prior state below is an array header that claims 4294967295 elements and then ends. The
  // decoder has to notice the end of the input and not reserve room for the claimed count.
  apply.set_type_name("zelttest_thing");
  *apply.mutable_prior_state() = RawMsgpack("\xdd\xff\xff\xff\xff");
  tfplugin5::ApplyResourceChange::Response applied;
  ASSERT_TRUE(provider().ApplyResourceChange(Context().get(), apply, &applied).ok());
  EXPECT_THAT(Errors(applied.diagnostics()), HasSubstr("Invalid prior state"));

  // JSON from older callers is fine when well-formed.
  tfplugin5::DynamicValue json;
  // Attributes left out of the JSON, such as serial or rule, are no error, unlike the malformed
  // cases above. This call also shows that the plugin still answers after the bad input.
  json.set_json(R"({"name": "j", "size": 2, "tags": ["a"]})");
  EXPECT_EQ(Errors(Validate(json).diagnostics()), "");
}

TEST_F(ProtocolTest, StoredStateUpgradesFromJson) {
  // A null error marks the case that must succeed. The others name a piece of the expected message
  // and skip the state checks, as a refused upgrade has no state to look at.
  struct Case {
    const char* name;
    std::string json;
    std::map<std::string, std::string> flatmap;
    const char* error;
  } cases[] = {
      {"missing and dropped attributes", R"({"id": "s", "name": "s", "size": "3", "retired": true})", {}, nullptr},
      {"malformed json", R"({"id": )", {}, "malformed JSON"},
      {"wrong shape", R"({"rule": {"port": 1}})", {}, "a list is required"},
      {"flatmap only", "", {{"id", "s"}}, "flat format"},
  };
  for (const auto& c : cases) {
    tfplugin5::UpgradeResourceState::Request request;
    request.set_type_name("zelttest_thing");
    request.set_version(0);
    request.mutable_raw_state()->set_json(c.json);
    for (const auto& [k, v] : c.flatmap) (*request.mutable_raw_state()->mutable_flatmap())[k] = v;
    tfplugin5::UpgradeResourceState::Response response;
    ASSERT_TRUE(provider().UpgradeResourceState(Context().get(), request, &response).ok()) << c.name;
    if (c.error) {
      EXPECT_THAT(Errors(response.diagnostics()), HasSubstr(c.error)) << c.name;
      continue;
    }
    ASSERT_EQ(Errors(response.diagnostics()), "") << c.name;
    Value state = Decode(response.upgraded_state(), ThingType());
    // The first case traced: size was stored as the text "3" and becomes the number 3, "retired"
    // is no longer in the schema and is dropped, the missing serial becomes null, and the missing
    // rule block an empty list.
    EXPECT_EQ(state.field("id"), Value::String("s"));
    EXPECT_EQ(state.field("size"), Value::Int(3));
    EXPECT_TRUE(state.field("serial").is_null());
    EXPECT_EQ(state.field("rule"), Value::List({}));
  }
}

TEST_F(ProtocolTest, UnknownTypesAndUnofferedRpcs) {
  // The type is looked up before the value matters, so a plain nil is enough as configuration.
  EXPECT_THAT(Errors(Validate(RawMsgpack("\xc0"), "zelttest_nope").diagnostics()), HasSubstr("Unknown resource type"));
  tfplugin5::ReadDataSource::Request read;
  read.set_type_name("zelttest_thing");  // a resource, not a data source
  tfplugin5::ReadDataSource::Response response;
  ASSERT_TRUE(provider().ReadDataSource(Context().get(), read, &response).ok());
  EXPECT_THAT(Errors(response.diagnostics()), HasSubstr("Unknown data source type"));

  tfplugin5::Unsupported::Request request;
  tfplugin5::Unsupported::Response unsupported;
  // Both RPCs share the Unsupported messages, so pointers to the stub's methods have one type and
  // can go through the same loop.
  for (auto call : {&tfplugin5::Provider::Stub::OpenEphemeralResource, &tfplugin5::Provider::Stub::PlanAction}) {
    grpc::Status status = (provider().*call)(Context().get(), request, &unsupported);
    // An RPC the provider does not offer fails as a gRPC call, whereas an unknown type name above
    // is a successful call that carries an error diagnostic.
    EXPECT_EQ(status.error_code(), grpc::StatusCode::UNIMPLEMENTED);
    EXPECT_THAT(status.error_message(), HasSubstr("is not supported by this provider"));
  }

  tfplugin5::ProviderMetadata::Response metadata;
  ASSERT_TRUE(provider().GetMetadata(Context().get(), {}, &metadata).ok());
  EXPECT_EQ(metadata.resources_size(), 2);
  EXPECT_EQ(metadata.data_sources_size(), 1);
  ASSERT_EQ(metadata.list_resources_size(), 1);
  EXPECT_EQ(metadata.list_resources(0).type_name(), "zelttest_thing");
  EXPECT_EQ(metadata.functions_size(), 3);
  tfplugin5::Stop::Response stopped;
  // The suite shares this process, so Stop has to leave it serving; tests that run afterwards
  // would fail otherwise.
  ASSERT_TRUE(provider().Stop(Context().get(), {}, &stopped).ok());
  EXPECT_EQ(stopped.error(), "");
}

TEST_F(ProtocolTest, SchemaCarriesDeprecationsFunctionsListsAndIdentities) {
  tfplugin5::GetProviderSchema::Response schema;
  ASSERT_TRUE(provider().GetSchema(Context().get(), {}, &schema).ok());
  EXPECT_TRUE(schema.server_capabilities().move_resource_state());
  // The old name is declared as a second resource beside zelttest_thing, and only the old one may
  // carry the deprecation.
  const auto& old_block = schema.resource_schemas().at("zelttest_old_thing").block();
  EXPECT_TRUE(old_block.deprecated());
  EXPECT_EQ(old_block.deprecation_message(), "Use zelttest_thing resource instead");
  const auto& block = schema.resource_schemas().at("zelttest_thing").block();
  EXPECT_FALSE(block.deprecated());
  EXPECT_EQ(block.deprecation_message(), "");
  for (const auto& attribute : block.attributes()) {
    // Hosts refuse a message on anything not deprecated.
    EXPECT_EQ(attribute.deprecated(), !attribute.deprecation_message().empty()) << attribute.name();
    if (attribute.name() == "old_size") {
      EXPECT_EQ(attribute.deprecation_message(), "use size");
    }
  }

  ASSERT_EQ(schema.functions_size(), 3);
  const auto& repeat = schema.functions().at("repeat");
  ASSERT_EQ(repeat.parameters_size(), 2);
  EXPECT_EQ(repeat.parameters(0).name(), "text");
  // Types travel as JSON text, so the quotes belong to the value: a string type is "string" in
  // quotes, and a list of strings is the array ["list","string"].
  EXPECT_EQ(repeat.parameters(0).type(), "\"string\"");
  EXPECT_EQ(repeat.parameters(1).type(), "\"number\"");
  EXPECT_FALSE(repeat.parameters(1).allow_null_value());
  EXPECT_FALSE(repeat.parameters(1).allow_unknown_values());
  EXPECT_EQ(repeat.return_().type(), "\"string\"");
  EXPECT_EQ(repeat.summary(), "Repeats a text");
  EXPECT_EQ(schema.functions().at("join").parameters(0).type(), "[\"list\",\"string\"]");
  // This flag is what lets CallsFunctions pass a null to quote, while repeat must refuse one for
  // its text.
  EXPECT_TRUE(schema.functions().at("quote").parameters(0).allow_null_value());
  tfplugin5::GetFunctions::Response functions;
  ASSERT_TRUE(provider().GetFunctions(Context().get(), {}, &functions).ok());
  EXPECT_EQ(functions.functions_size(), 3);
  // Comparing the serialized messages covers the whole definition at once, so the two RPCs cannot
  // drift apart in a field that is not checked by name.
  EXPECT_EQ(functions.functions().at("repeat").SerializeAsString(), repeat.SerializeAsString());

  ASSERT_EQ(schema.list_resource_schemas_size(), 1);
  const auto& list = schema.list_resource_schemas().at("zelttest_thing").block();
  // The list configuration has just its own attribute. No id is added to it, which is why the
  // listing test builds its type with ImpliedType alone.
  ASSERT_EQ(list.attributes_size(), 1);
  EXPECT_EQ(list.attributes(0).name(), "name_prefix");

  tfplugin5::GetResourceIdentitySchemas::Response identities;
  ASSERT_TRUE(provider().GetResourceIdentitySchemas(Context().get(), {}, &identities).ok());
  EXPECT_EQ(identities.diagnostics_size(), 0);
  ASSERT_EQ(identities.identity_schemas_size(), 2);  // the alias shares its type's
  const auto& identity = identities.identity_schemas().at("zelttest_thing");
  EXPECT_EQ(identity.version(), 0);
  ASSERT_EQ(identity.identity_attributes_size(), 2);
  // The id alone is enough for an import and the serial may be left out. IdentityFollowsTheObject
  // uses this when it imports with a null serial.
  EXPECT_EQ(identity.identity_attributes(0).name(), "id");
  EXPECT_TRUE(identity.identity_attributes(0).required_for_import());
  EXPECT_FALSE(identity.identity_attributes(0).optional_for_import());
  EXPECT_EQ(identity.identity_attributes(1).name(), "serial");
  EXPECT_TRUE(identity.identity_attributes(1).optional_for_import());
  EXPECT_EQ(identity.identity_attributes(1).type(), "\"string\"");
}

// Pass a null serial for an identity that names an object without pinning down which one of that
// name, as an import may do.
tfplugin5::ResourceIdentityData Identity(const std::string& id, Value serial) {
  tfplugin5::ResourceIdentityData wire;
  *wire.mutable_identity_data() =
      Msgpack(Value::Object({{"id", Value::String(id)}, {"serial", std::move(serial)}}), IdentityType());
  return wire;
}

// An identity that was not sent gives a default Value and is not handed to Decode. It then
// compares unequal to a real identity, without a second failure from the decoder.
Value IdentityValue(const tfplugin5::ResourceIdentityData& wire) {
  return wire.identity_data().msgpack().empty() ? Value() : Decode(wire.identity_data(), IdentityType());
}

TEST_F(ProtocolTest, IdentityFollowsTheObject) {
  const Value config = ThingConfig("id1");
  auto plan = Plan(Value::Null(), config, config);
  ASSERT_EQ(Errors(plan.diagnostics()), "");
  EXPECT_FALSE(plan.has_planned_identity());  // nothing exists yet
  auto applied = Apply(Value::Null(), Decode(plan.planned_state(), ThingType()), config);
  ASSERT_EQ(Errors(applied.diagnostics()), "");
  const Value identity = IdentityValue(applied.new_identity());
  // Comparing through the same helper puts the expected identity through encoding and decoding as
  // well, so both sides have the same form.
  EXPECT_EQ(identity, IdentityValue(Identity("id1", Value::String("serial-id1"))));

  // Reads the created thing again, with the given stored identity or, for null, with none. The
  // state is the same each time, so differences in the answer come from the identity alone.
  auto read = [&](const tfplugin5::ResourceIdentityData* stored) {
    tfplugin5::ReadResource::Request request;
    request.set_type_name("zelttest_thing");
    *request.mutable_current_state() = applied.new_state();
    if (stored) *request.mutable_current_identity() = *stored;
    tfplugin5::ReadResource::Response response;
    EXPECT_TRUE(provider().ReadResource(Context().get(), request, &response).ok());
    return response;
  };
  // First without a stored identity, then with the right one; both reads must return the full
  // identity. The cast gives both list entries one pointer type, which a bare nullptr would
  // prevent.
  for (const auto* stored : {static_cast<const tfplugin5::ResourceIdentityData*>(nullptr),
                             &applied.new_identity()}) {
    auto response = read(stored);
    EXPECT_EQ(Errors(response.diagnostics()), "");
    EXPECT_EQ(IdentityValue(response.new_identity()), identity);
  }
  // Made again behind our back: same name, another serial. The state keeps
  // the object it knew.
  const auto other = Identity("id1", Value::String("serial-other"));
  // The id matches and only the serial differs, so comparing ids would not notice the change. The
  // read must report an error and return the old state and the stored identity, not those of the
  // object it found.
  auto refused = read(&other);
  EXPECT_THAT(Errors(refused.diagnostics()), HasSubstr("found another object"));
  EXPECT_EQ(Decode(refused.new_state(), ThingType()), Decode(applied.new_state(), ThingType()));
  EXPECT_EQ(IdentityValue(refused.new_identity()), IdentityValue(other));

  // Changed in place: the identity is known in the plan.
  const Value bigger = ThingConfig("id1", Value::Int(5));
  // The proposed state is the bare configuration, with id and serial null. The request holds their
  // values only in the prior state, yet the planned identity must be complete.
  auto update = Plan(Decode(applied.new_state(), ThingType()), bigger, bigger);
  ASSERT_EQ(Errors(update.diagnostics()), "");
  EXPECT_EQ(IdentityValue(update.planned_identity()), identity);

  // Import by identity: the serial left to the read that follows.
  tfplugin5::ImportResourceState::Request import;
  import.set_type_name("zelttest_thing");
  *import.mutable_identity() = Identity("id1", Value::Null());
  tfplugin5::ImportResourceState::Response imported;
  ASSERT_TRUE(provider().ImportResourceState(Context().get(), import, &imported).ok());
  ASSERT_EQ(Errors(imported.diagnostics()), "");
  ASSERT_EQ(imported.imported_resources_size(), 1);
  EXPECT_EQ(Decode(imported.imported_resources(0).state(), ThingType()).field("id"), Value::String("id1"));
  // The identity comes back as it was given, serial still null; the import must not make one up.
  EXPECT_EQ(IdentityValue(imported.imported_resources(0).identity()), IdentityValue(Identity("id1", Value::Null())));

  // A stored identity at our version passes through; any other is refused.
  for (int64_t version : {0, 1}) {
    tfplugin5::UpgradeResourceIdentity::Request upgrade;
    upgrade.set_type_name("zelttest_thing");
    upgrade.set_version(version);
    upgrade.mutable_raw_identity()->set_json(R"({"id": "id1", "serial": "serial-id1"})");
    tfplugin5::UpgradeResourceIdentity::Response upgraded;
    ASSERT_TRUE(provider().UpgradeResourceIdentity(Context().get(), upgrade, &upgraded).ok());
    // Version 0 is the one the identity schema declares. The JSON is the same in both passes, so
    // the refusal of version 1 rests on the number alone.
    if (version == 0) {
      EXPECT_EQ(Errors(upgraded.diagnostics()), "");
      EXPECT_EQ(IdentityValue(upgraded.upgraded_identity()), identity);
    } else {
      EXPECT_THAT(Errors(upgraded.diagnostics()), HasSubstr("at version 0 only; the state holds version 1"));
    }
  }
}

TEST_F(ProtocolTest, MovesOnlyDeclaredPairsOfItsOwnTypes) {
  // Stored by the old type. "retired" is not an attribute of the target, so the move must drop it
  // as the state upgrade does, while the other values have to arrive.
  const std::string stored = R"({"id": "m", "name": "m", "size": 4, "secret": "pw", "serial": "serial-m",
                                 "rule": [{"port": 1, "proto": "tcp"}], "retired": 1})";
  // The first two rows differ only in how the host writes the provider's address, in full or as
  // the bare name. The undeclared pair is the permitted one turned round: a move from old to new
  // does not allow the way back.
  const struct {
    const char* what;
    const char* address;
    const char* from;
    const char* to;
    const char* error;  // nullptr: moved
  } cases[] = {
      {"Terraform", "registry.terraform.io/zelt/zelttest", "zelttest_old_thing", "zelttest_thing", nullptr},
      {"OpenTofu", "zelttest", "zelttest_old_thing", "zelttest_thing", nullptr},
      {"another provider", "registry.terraform.io/hashicorp/null", "null_resource", "zelttest_thing",
       "only this provider's own types move here"},
      {"an undeclared pair", "registry.terraform.io/zelt/zelttest", "zelttest_thing", "zelttest_old_thing",
       "no type moves to it"},
      {"an unknown target", "registry.terraform.io/zelt/zelttest", "zelttest_old_thing", "zelttest_nope",
       "unknown resource type"},
  };
  for (const auto& c : cases) {
    tfplugin5::MoveResourceState::Request request;
    request.set_source_provider_address(c.address);
    request.set_source_type_name(c.from);
    request.set_target_type_name(c.to);
    request.mutable_source_state()->set_json(stored);
    request.set_source_private("private\x01");
    tfplugin5::MoveResourceState::Response response;
    ASSERT_TRUE(provider().MoveResourceState(Context().get(), request, &response).ok()) << c.what;
    if (c.error) {
      // Part of the message is enough here. A refused move has no target state, so the checks
      // below are skipped.
      EXPECT_THAT(Errors(response.diagnostics()), HasSubstr(c.error)) << c.what;
      continue;
    }
    ASSERT_EQ(Errors(response.diagnostics()), "") << c.what;
    const Value state = Decode(response.target_state(), ThingType());
    EXPECT_EQ(state.field("secret"), Value::String("pw")) << c.what;
    EXPECT_EQ(state.field("size"), Value::Int(4)) << c.what;
    EXPECT_EQ(state.field("rule").elements().size(), 1u) << c.what;
    // A stored state may hold no unknowns, because no apply follows a move that would fill them
    // in.
    EXPECT_TRUE(state.is_wholly_known()) << c.what;
    EXPECT_EQ(response.target_private(), "private\x01") << c.what;
    // The request carries no identity, so the provider has to build this one from the id and the
    // serial in the stored state.
    EXPECT_EQ(IdentityValue(response.target_identity()), IdentityValue(Identity("m", Value::String("serial-m"))))
        << c.what;
  }

  // Address and type pair are those of the accepted case, so the refusal can only be about the
  // flat map.
  tfplugin5::MoveResourceState::Request flat;
  flat.set_source_provider_address("registry.terraform.io/zelt/zelttest");
  flat.set_source_type_name("zelttest_old_thing");
  flat.set_target_type_name("zelttest_thing");
  (*flat.mutable_source_state()->mutable_flatmap())["id"] = "m";
  tfplugin5::MoveResourceState::Response refused;
  ASSERT_TRUE(provider().MoveResourceState(Context().get(), flat, &refused).ok());
  EXPECT_THAT(Errors(refused.diagnostics()), HasSubstr("flat format"));
}

TEST_F(ProtocolTest, CallsFunctions) {
  // A short name that keeps the rows of the table readable; each argument is encoded by the type
  // its parameter has.
  auto argument = [](const Value& value, const WireType& type) { return Msgpack(value, type); };
  const WireType text = WireType::String(), number = WireType::Number(), list = WireType::List(WireType::String());
  tfplugin5::DynamicValue empty;  // how OpenTofu may send a null
  const struct {
    const char* what;
    std::string name;
    std::vector<tfplugin5::DynamicValue> arguments;
    const char* result;  // nullptr: an error
    const char* error;
    // An index from 0, so 0 is a real argument and cannot mean "none". The null text is at index
    // 0, the negative count at index 1.
    int64_t error_argument;  // -1: the call's
  } cases[] = {
      {"repeat", "repeat", {argument(Value::String("ab"), text), argument(Value::Int(3), number)}, "ababab", "", -1},
      {"join", "join",
       {argument(Value::List({Value::String("a"), Value::String("b")}), list), argument(Value::String("."), text)},
       "a.b", "", -1},
      {"quote", "quote", {argument(Value::String("x"), text)}, "\"x\"", "", -1},
      {"an argument at fault", "repeat", {argument(Value::String("ab"), text), argument(Value::Int(-1), number)},
       nullptr, "count must not be negative", 1},
      {"the call at fault", "repeat",
       {argument(Value::String("ab"), text), argument(Value::Int(1 << 20), number)}, nullptr,
       "the result would exceed 1 MiB", -1},
      {"a fraction for a whole number", "repeat",
       {argument(Value::String("ab"), text), RawMsgpack(std::string("\xcb\x3f\xf8\x00\x00\x00\x00\x00\x00", 9))}, nullptr,
       "1.5 is not a whole number", 1},
      {"a null the function refuses", "repeat", {argument(Value(), text), argument(Value::Int(1), number)},
       nullptr, "text must not be null", 0},
      {"too few arguments", "repeat", {argument(Value::String("ab"), text)}, nullptr, "takes 2 arguments, not 1",
       -1},
      {"an unknown function", "nope", {}, nullptr, "no function named nope", -1},
  };
  for (const auto& c : cases) {
    tfplugin5::CallFunction::Request request;
    request.set_name(c.name);
    for (const auto& a : c.arguments) *request.add_arguments() = a;
    tfplugin5::CallFunction::Response response;
    ASSERT_TRUE(provider().CallFunction(Context().get(), request, &response).ok()) << c.what;
    if (c.result) {
      EXPECT_FALSE(response.has_error()) << c.what << ": " << response.error().text();
      EXPECT_EQ(Decode(response.result(), text), Value::String(c.result)) << c.what;
      continue;
    }
    // In the case of the call at fault, "ab" repeated 1 << 20 times would take 2 * 1048576 =
    // 2097152 bytes, twice the limit. The size comes from both arguments together, so no single
    // one is blamed.
    EXPECT_THAT(response.error().text(), HasSubstr(c.error)) << c.what;
    // Presence is checked apart from the number, since an unset field would read as 0 and look
    // like the first argument.
    EXPECT_EQ(response.error().has_function_argument(), c.error_argument >= 0) << c.what;
    if (c.error_argument >= 0) {
      EXPECT_EQ(response.error().function_argument(), c.error_argument) << c.what;
    }
  }

  // A null the function takes, in both forms hosts send it.
  for (const auto& null : {argument(Value(), text), empty}) {
    tfplugin5::CallFunction::Request request;
    request.set_name("quote");
    *request.add_arguments() = null;
    tfplugin5::CallFunction::Response response;
    ASSERT_TRUE(provider().CallFunction(Context().get(), request, &response).ok());
    EXPECT_FALSE(response.has_error()) << response.error().text();
    // The function must see the same null in either form, and it answers with msgpack's nil.
    EXPECT_EQ(response.result().msgpack(), "\xc0");
  }
}

TEST_F(ProtocolTest, ListsThingsAsAStream) {
  // The size is left to its default, so the listed objects should show size=1.
  for (const char* name : {"la", "lb", "lc"}) {
    const Value config = ThingConfig(name);
    auto applied = Apply(Value::Null(), Decode(Plan(Value::Null(), config, config).planned_state(), ThingType()),
                         config);
    ASSERT_EQ(Errors(applied.diagnostics()), "");
  }
  const WireType config_type = framework::ImpliedType(Provider().list_resources.at("zelttest_thing").schema);
  // Runs one listing and writes it as a line of text: display name and serial, the size if the
  // object was included, and any errors in the order they came.
  auto list = [&](const std::string& prefix, bool objects, int64_t limit) {
    tfplugin5::ListResource::Request request;
    request.set_type_name("zelttest_thing");
    *request.mutable_config() = Msgpack(Value::Object({{"name_prefix", Value::String(prefix)}}), config_type);
    request.set_include_resource_object(objects);
    request.set_limit(limit);
    // Kept in a variable because the reader uses the context until Finish. The temporary of
    // Context().get() would be gone after the next statement, while the stream is still open.
    auto context = Context();
    auto reader = provider().ListResource(context.get(), request);
    std::string out;
    tfplugin5::ListResource::Event event;
    while (reader->Read(&event)) {
      // An event may carry just diagnostics, so the thing is printed only when there is an
      // identity. The diagnostics are read either way.
      if (event.has_identity()) {
        out += event.display_name() + " " + IdentityValue(event.identity()).field("serial").as_string();
        if (event.has_resource_object()) {
          out += " size=" + std::to_string(Decode(event.resource_object(), ThingType()).field("size").as_int());
        }
        out += "; ";
      }
      for (const auto& d : event.diagnostic()) out += "error: " + d.summary() + "; ";
    }
    EXPECT_TRUE(reader->Finish().ok());
    return out;
  };
  // Holds only while no other test in the suite creates a thing whose name starts with "l", since
  // all of them share one store.
  EXPECT_EQ(list("l", false, 100), "thing la serial-la; thing lb serial-lb; thing lc serial-lc; ");
  // Three things match but the limit is 2, so the stream must stop after lb. This time the objects
  // are included, which adds the sizes.
  EXPECT_EQ(list("l", true, 2), "thing la serial-la size=1; thing lb serial-lb size=1; ");
  // The prefix "fail" makes the toy listing break off. The leading "; " demands that something was
  // sent before the error, and the stream still has to finish with an OK status, because the
  // failure travels as a diagnostic.
  EXPECT_THAT(list("fail", false, 100), HasSubstr("; error: injected failure listing things after "));

  tfplugin5::ValidateListResourceConfig::Request validate;
  validate.set_type_name("zelttest_thing");
  *validate.mutable_config() = Msgpack(Value::Object({{"name_prefix", Value::Null()}}), config_type);
  tfplugin5::ValidateListResourceConfig::Response validated;
  ASSERT_TRUE(provider().ValidateListResourceConfig(Context().get(), validate, &validated).ok());
  EXPECT_EQ(Errors(validated.diagnostics()), "");
  // zelttest_lookup exists, but as a data source. Kinds of types are looked up apart from each
  // other, so it must be unknown here.
  validate.set_type_name("zelttest_lookup");
  ASSERT_TRUE(provider().ValidateListResourceConfig(Context().get(), validate, &validated).ok());
  EXPECT_THAT(Errors(validated.diagnostics()), HasSubstr("Unknown list resource type"));
}

TEST_F(ProtocolTest, ServesConcurrentCalls) {
  // The host runs up to ten operations at once.
  const Value config = ThingConfig("c0");
  // Made before the threads start. They all read this one object, and none of them changes it.
  auto created = Apply(Value::Null(), Decode(Plan(Value::Null(), config, config).planned_state(), ThingType()), config);
  ASSERT_EQ(Errors(created.diagnostics()), "");

  std::vector<std::thread> threads;
  // Atomic because ten threads may add to it at the same time.
  std::atomic<int> failures{0};
  for (int t = 0; t < 10; ++t) {
    // t is copied, since the loop goes on changing it while the thread runs. The rest is captured
    // by reference, which holds because the threads are joined before those variables go away.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        // 10 threads with 20 rounds each plan 200 different things. The size equals the round, so
        // an answer that belongs to another round shows up as a wrong size.
        const Value thing = ThingConfig("c" + std::to_string(t) + "-" + std::to_string(i), Value::Int(i));
        auto plan = Plan(Value::Null(), thing, thing);
        Value planned = Decode(plan.planned_state(), ThingType());
        if (plan.diagnostics_size() != 0 || planned.field("size") != Value::Int(i)) ++failures;

        tfplugin5::ReadResource::Request read;
        read.set_type_name("zelttest_thing");
        *read.mutable_current_state() = created.new_state();
        tfplugin5::ReadResource::Response response;
        // Reads the shared thing between the plans, so that different kinds of calls overlap in
        // the provider.
        if (!provider().ReadResource(Context().get(), read, &response).ok() || response.diagnostics_size() != 0 ||
            Decode(response.new_state(), ThingType()).field("id") != Value::String("c0")) {
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);

  // Ten calls that each wait for the other nine: all are in the provider at
  // the same moment, none is queued behind another.
  std::vector<std::string> barrier_errors(10);
  // The finished threads must go before new ones are added, or the second loop would join them
  // again, which throws.
  threads.clear();
  for (int t = 0; t < 10; ++t) {
    // Each thread writes its own element and the vector is never resized meanwhile, so no lock is
    // needed.
    threads.emplace_back([&, t] {
      tfplugin5::ReadDataSource::Request lookup;
      lookup.set_type_name("zelttest_lookup");
      *lookup.mutable_config() = Msgpack(Value::Object({{"name", Value::String("barrier:10")}}), LookupType());
      tfplugin5::ReadDataSource::Response found;
      // If fewer than ten calls can be in the provider together, they wait in vain until the
      // context's 20-second deadline. The status is then an error, and its message lands in the
      // thread's slot.
      grpc::Status status = provider().ReadDataSource(Context().get(), lookup, &found);
      barrier_errors[t] = status.ok() ? Errors(found.diagnostics()) : status.error_message();
    });
  }
  for (auto& thread : threads) thread.join();
  // Comparing the whole vector prints each slot on a failure, which shows how many calls got
  // through.
  EXPECT_EQ(barrier_errors, std::vector<std::string>(10));
}

}  // namespace
}  // namespace zelttest
