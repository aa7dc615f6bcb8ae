/*
 * Implements a small provider whose resource is a JSON file on disk, one per thing, so that real
 * create, read, update and delete calls can be exercised without a remote service. Provider()
 * wires it all together: its configure step turns the settings into a Store wrapped in std::any,
 * and the callbacks get that Store back through StoreOf. Create and update write the file and then
 * finish through the same read path, so the state reflects what was stored. Special input values
 * such as "create", "update", "fail", "refuse" or "barrier:N" trigger failures or waiting on
 * purpose. Apart from the files, the only state shared between calls is the counters in Barrier.
 */
#include "toy_provider.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

namespace zelttest {

namespace {

using framework::Attribute;
using framework::AttributeKind;
using framework::ResourceData;
using framework::Value;
using Json = nlohmann::json;

// The value that configure produces and the callbacks receive as meta. With dir "/tmp/s", the id
// "web" maps to "/tmp/s/web.json"; StoredNames undoes this mapping, so the two must change
// together.
struct Store {
  std::string dir;
  std::string PathOf(const std::string& id) const { return dir + "/" + id + ".json"; }
};

// The reference points into the std::any, so it is valid only as long as meta is. The cast throws
// std::bad_any_cast if meta holds anything but a Store, so configure must keep returning exactly
// that type.
const Store& StoreOf(const std::any& meta) { return std::any_cast<const Store&>(meta); }

base::Result<Json> Load(const Store& store, const std::string& id) {
  std::ifstream in(store.PathOf(id));
  if (!in) return base::Status::Error("no thing named " + id);
  // The false turns off parse exceptions: bad JSON comes back as a discarded value, which the next
  // check turns into a status. Valid JSON of the wrong shape passes here and fails only when a
  // caller extracts a field.
  Json json = Json::parse(in, nullptr, false);
  if (json.is_discarded()) return base::Status::Error("corrupt thing " + id);
  return json;
}

base::Status Save(const Store& store, const std::string& id, const Json& json) {
  std::ofstream out(store.PathOf(id));
  out << json.dump();
  return out ? base::Status() : base::Status::Error("cannot write " + store.PathOf(id));
}

// Builds the file content from the configured values. "fail", "old_size" and "secret" are left
// out, so they never reach the disk and reads do not set them. A new stored field must be added
// both here and in ReadStoredThing.
Json ThingJson(const ResourceData& data) {
  Json rules = Json::array();
  const int64_t rule_count = static_cast<int64_t>(data.Get("rule").elements().size());
  for (int64_t i = 0; i < rule_count; ++i) {
    // List elements are addressed by index, so the first port is read from "rule.0.port". The
    // listeners below are a set and are read from the elements themselves instead.
    const std::string prefix = "rule." + std::to_string(i) + ".";
    rules.push_back({{"port", data.GetInt(prefix + "port")}, {"proto", data.GetString(prefix + "proto")}});
  }
  Json listeners = Json::array();
  const Value configured_listeners = data.Get("listener");
  for (const auto& l : configured_listeners.elements()) {
    listeners.push_back({{"port", l.field("port").as_int()}, {"proto", l.field("proto").as_string()}});
  }
  Json labels = Json::object();
  const Value configured_labels = data.Get("labels");  // keep it alive while iterating
  for (const auto& [k, v] : configured_labels.fields()) labels[k] = v.as_string();
  Json tags = Json::array();
  const Value configured_tags = data.Get("tags");
  for (const auto& tag : configured_tags.elements()) tags.push_back(tag.as_string());
  return {{"name", data.GetString("name")}, {"size", data.GetInt("size")},
          {"tags", tags},                   {"labels", labels},
          {"rule", rules},                     {"listener", listeners},
          {"serial", data.GetString("serial")}};
}

// Copies the stored file into data. Extracting a field with the wrong type throws, as does a
// missing name, size or serial, because operator[] yields null for an absent key; ReadThing must
// therefore wrap this call.
base::Status ReadStoredThing(ResourceData& data, const std::any& meta) {
  auto json = Load(StoreOf(meta), data.Id());
  if (!json.ok()) {
    data.SetId("");  // gone: the host plans to create it again
    return {};
  }
  std::map<std::string, Value> labels;
  for (const auto& [k, v] : (*json)["labels"].items()) labels[k] = Value::String(v.get<std::string>());
  std::vector<Value> rules;
  for (const auto& r : (*json)["rule"]) {
    rules.push_back(Value::Object({{"port", Value::Int(r["port"].get<int64_t>())},
                                   {"proto", Value::String(r["proto"].get<std::string>())}}));
  }
  std::vector<Value> listeners;
  // Unlike the other keys, a missing "listener" is given an explicit default, so a file without it
  // reads as an empty set.
  for (const auto& l : json->value("listener", Json::array())) {
    listeners.push_back(Value::Object({{"port", Value::Int(l["port"].get<int64_t>())},
                                       {"proto", Value::String(l["proto"].get<std::string>())}}));
  }
  data.SetString("name", (*json)["name"].get<std::string>());
  data.SetInt("size", (*json)["size"].get<int64_t>());
  data.SetStringSet("tags", (*json)["tags"].get<std::vector<std::string>>());
  data.Set("labels", Value::Map(std::move(labels)));
  data.Set("rule", Value::List(std::move(rules)));
  data.Set("listener", Value::Set(std::move(listeners)));
  data.SetString("serial", (*json)["serial"].get<std::string>());
  return {};
}

// The read callback, also used as the last step of create and update. It turns the exceptions of
// ReadStoredThing into an error status, so that they do not escape into the framework.
base::Status ReadThing(ResourceData& data, const std::any& meta) {
  try {
    return ReadStoredThing(data, meta);
  } catch (const std::exception& e) {  // a hand-edited file of the wrong shape
    return base::Status::Error(std::string("corrupt thing ") + data.Id() + ": " + e.what());
  }
}

base::Status CreateThing(ResourceData& data, const std::any& meta) {
  const std::string id = data.GetString("name");
  if (std::filesystem::exists(StoreOf(meta).PathOf(id))) return base::Status::Error("thing " + id + " already exists");
  Json json = ThingJson(data);
  // Replaces whatever serial ThingJson took from data, since the provider computes this value: the
  // name "web" gets "serial-web".
  json["serial"] = "serial-" + id;
  if (auto status = Save(StoreOf(meta), id, json); !status.ok()) return status;
  // The id is set once the file exists and before the injected failure, so a create that fails
  // with "create" leaves both a stored thing and an id behind, as a half-finished remote create
  // would.
  data.SetId(id);
  if (data.GetString("fail") == "create") return base::Status::Error("injected failure after creating " + id);
  return ReadThing(data, meta);
}

base::Status UpdateThing(ResourceData& data, const std::any& meta) {
  // Fails before anything is loaded or saved, so the stored file keeps its old content.
  if (data.GetString("fail") == "update") return base::Status::Error("injected failure updating " + data.Id());
  auto stored = Load(StoreOf(meta), data.Id());
  if (!stored.ok()) return stored.status();
  Json json = ThingJson(data);
  // The serial is fixed at creation. It is carried over from the file, not taken from data, so an
  // update cannot change it.
  json["serial"] = (*stored)["serial"];
  if (auto status = Save(StoreOf(meta), data.Id(), json); !status.ok()) return status;
  return ReadThing(data, meta);
}

base::Status DeleteThing(ResourceData& data, const std::any& meta) {
  std::error_code ignored;
  // The error_code overload reports through its argument and does not throw. Removing a file that
  // does not exist is no error, so deleting a thing twice succeeds.
  std::filesystem::remove(StoreOf(meta).PathOf(data.Id()), ignored);
  return {};
}

// The name needs ForceNew because it is also the id and thus the file name: UpdateThing writes to
// the path of the current id and never renames a file.
framework::SchemaMap ThingSchema() {
  return {
      {"name", Attribute::String().Required().ForceNew().Description("Name, also the id.")},
      {"size", Attribute::Int().Optional().Default(Value::Int(1))},
      {"tags", Attribute::SetOf(AttributeKind::kString).Optional()},
      {"labels", Attribute::MapOf(AttributeKind::kString).Optional()},
      {"rule", Attribute::ListOfBlocks({{"port", Attribute::Int().Required()},
                                        {"proto", Attribute::String().Optional().Default(Value::String("tcp"))}})
                   .Optional()},
      // A set of blocks with a default inside: defaults are part of each
      // element's hash.
      {"listener", Attribute::SetOfBlocks({{"port", Attribute::Int().Required()},
                                           {"proto", Attribute::String().Optional().Default(Value::String("tcp"))}})
                       .Optional()},
      {"fail", Attribute::String().Optional()},
      {"old_size", Attribute::Int().Optional().Deprecated("use size")},
      {"secret", Attribute::String().Optional().Sensitive()},
      {"serial", Attribute::String().Computed()},
  };
}

framework::ResourceType Thing() {
  framework::ResourceType type;
  type.schema = ThingSchema();
  type.create = CreateThing;
  type.read = ReadThing;
  type.update = UpdateThing;
  type.delete_ = DeleteThing;
  type.import = framework::ImportPassthrough();
  // A thing made again under the same name has another serial: a read that
  // finds it is not the thing the state knew.
  type.identity = framework::Identity::Of({"id"}).Optional("serial");
  return type;
}

// Sorted by name, so that a limit always keeps the same ones.
std::vector<std::string> StoredNames(const Store& store) {
  std::vector<std::string> names;
  std::error_code error;
  // If the directory cannot be opened, the iterator starts at its end and the result is an empty
  // list.
  for (const auto& entry : std::filesystem::directory_iterator(store.dir, error)) {
    if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Lists stored things in name order, filling in only id, name and serial for each.
framework::ListResourceType ThingList() {
  framework::ListResourceType type;
  type.description = "The stored things.";
  type.schema = {{"name_prefix", Attribute::String().Optional().Description("Only names that start so.")}};
  type.list = [](const ResourceData& config, framework::ListResults& results, const std::any& meta) -> base::Status {
    const std::string prefix = config.GetString("name_prefix");
    for (const std::string& name : StoredNames(StoreOf(meta))) {
      // rfind with position 0 can match only at the start, so this is a prefix test: "we" keeps
      // "web" and skips "db". The prefix "fail" is treated as empty and so matches all names,
      // which lets the injected failure below come after a real result.
      if (name.rfind(prefix == "fail" ? "" : prefix, 0) != 0) continue;
      auto json = Load(StoreOf(meta), name);
      if (!json.ok()) return json.status();
      ResourceData object = results.NewObject();
      object.SetId(name);
      object.SetString("name", name);
      object.SetString("serial", json->value("serial", ""));
      // A false from Add ends the listing early, and that counts as success.
      if (!results.Add(std::move(object), "thing " + name)) return {};
      if (prefix == "fail") return base::Status::Error("injected failure listing things after " + name);
    }
    return {};
  };
  return type;
}

std::map<std::string, framework::Function> Functions() {
  using framework::Function;
  std::map<std::string, Function> functions;
  Function repeat;
  repeat.summary = "Repeats a text";
  repeat.description = "The text written count times.";
  repeat.parameters = {{"text", Attribute::String(), "What to repeat."},
                       {"count", Attribute::Int(), "How often, 0 or more."}};
  repeat.return_type = Attribute::String();
  repeat.call = [](const std::vector<Value>& args) -> base::Result<Value> {
    const std::string& text = args[0].as_string();
    const int64_t count = args[1].as_int();
    // The index counts parameters from 0, so 1 blames "count". A count of 0 is allowed and gives
    // an empty text.
    if (count < 0) return framework::ArgumentError(1, "count must not be negative");
    if (count * static_cast<int64_t>(text.size()) > (1 << 20)) {
      return base::Status::Error("the result would exceed 1 MiB");
    }
    std::string out;
    for (int64_t i = 0; i < count; ++i) out += text;
    return Value::String(out);
  };
  functions["repeat"] = repeat;

  Function join;
  join.summary = "Joins texts";
  join.description = "The parts with the separator between each two.";
  join.parameters = {{"parts", Attribute::ListOf(AttributeKind::kString), "The texts."},
                     {"separator", Attribute::String(), "What goes between."}};
  join.return_type = Attribute::String();
  join.call = [](const std::vector<Value>& args) -> base::Result<Value> {
    std::string out;
    for (const auto& part : args[0].elements()) {
      // A null inside the list is reported against parameter 0, the list as a whole.
      if (part.is_null()) return framework::ArgumentError(0, "a part is null");
      out += (out.empty() ? "" : args[1].as_string()) + part.as_string();
    }
    return Value::String(out);
  };
  functions["join"] = join;

  Function quote;
  quote.summary = "Quotes a text";
  quote.description = "The text in double quotes, or null for null.";
  quote.parameters = {{"text", Attribute::String(), "The text, or null.", /*allow_null=*/true}};
  quote.return_type = Attribute::String();
  quote.call = [](const std::vector<Value>& args) -> base::Result<Value> {
    // Reached because the parameter is declared with allow_null; null stays null and does not
    // become a pair of quotes.
    if (args[0].is_null()) return Value::Null();
    return Value::String("\"" + args[0].as_string() + "\"");
  };
  functions["quote"] = quote;
  return functions;
}

// Reads of "barrier:N" wait until N of them run at the same time, for at
// most 10 s: a server that ran calls one after the other fails them.
base::Status Barrier(int wanted) {
  // Function statics, so all barrier reads in the process meet here, whatever name they used.
  static std::mutex mu;
  static std::condition_variable cv;
  static int inside = 0, peak = 0;  // guarded by mu
  std::unique_lock<std::mutex> lock(mu);
  peak = std::max(peak, ++inside);
  cv.notify_all();
  // The test is on peak, not inside, because callers that leave early lower inside before slower
  // waiters wake. With wanted 3, the third caller raises peak to 3 and passes at once, and the
  // other two still see 3 when they get the lock back. A wanted of 1 or less never waits.
  const bool met = cv.wait_for(lock, std::chrono::seconds(10), [&] { return peak >= wanted; });
  // Copied before the reset below, which would otherwise make the last caller to leave report 0 in
  // its error.
  const int seen = peak;
  if (--inside == 0) peak = 0;  // ready for the next round
  if (!met) return base::Status::Error("only " + std::to_string(seen) + " calls ran at once");
  return {};
}

framework::DataSourceType Lookup() {
  framework::DataSourceType type;
  type.schema = {
      {"name", Attribute::String().Required()},
      {"size", Attribute::Int().Computed()},
      {"serial", Attribute::String().Computed()},
  };
  type.read = [](ResourceData& data, const std::any& meta) -> base::Status {
    const std::string name = data.GetString("name");
    if (name.rfind("barrier:", 0) == 0) {
      data.SetId(name);
      // Skips the 8 characters of "barrier:", so "barrier:3" waits for 3 calls. Text that is not a
      // number gives 0, which returns at once.
      return Barrier(std::atoi(name.c_str() + 8));
    }
    // A missing thing is an error for the data source, whereas the resource read clears the id and
    // succeeds.
    auto json = Load(StoreOf(meta), name);
    if (!json.ok()) return json.status();
    data.SetId(name);
    try {
      data.SetInt("size", (*json)["size"].get<int64_t>());
      data.SetString("serial", (*json)["serial"].get<std::string>());
      return base::Status();
    } catch (const std::exception& e) {
      return base::Status::Error("corrupt thing " + name + ": " + e.what());
    }
  };
  return type;
}

}  // namespace

framework::ProviderDefinition Provider() {
  framework::ProviderDefinition definition;
  definition.settings = {
      {"store_dir", Attribute::String().Required().EnvDefault("ZELTTEST_STORE_DIR").Description("Where things live.")},
      {"token", Attribute::String().Optional().Sensitive().EnvDefault("ZELTTEST_TOKEN", Value::String(""))},
  };
  definition.resources["zelttest_thing"] = Thing();
  // A separate copy, so the deprecation message stays off zelttest_thing. Both names share the
  // schema, the callbacks and the same files.
  framework::ResourceType alias = Thing();
  alias.deprecation_message = "Use zelttest_thing resource instead";
  definition.resources["zelttest_old_thing"] = alias;
  definition.data_sources["zelttest_lookup"] = Lookup();
  definition.list_resources["zelttest_thing"] = ThingList();
  definition.functions = Functions();
  definition.moves = {{"zelttest_old_thing", "zelttest_thing"}};
  definition.addresses = {"registry.terraform.io/zelt/zelttest", "registry.opentofu.org/zelt/zelttest"};
  definition.configure = [](ResourceData& settings) -> base::Result<std::any> {
    // Injected configuration failure, returned before any directory is created.
    if (settings.GetString("token") == "refuse") return base::Status::Error("the toy API refused the token");
    Store store{settings.GetString("store_dir")};
    std::error_code error;
    // Creates missing parents too, and an existing directory is no error, so configuring again
    // with the same store keeps its things.
    std::filesystem::create_directories(store.dir, error);
    if (error) return base::Status::Error("cannot use store " + store.dir + ": " + error.message());
    return std::any(store);
  };
  return definition;
}

}  // namespace zelttest
