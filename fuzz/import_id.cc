// The import ids users type, imported through the engine as the host does,
// by every resource type that has an importer: each id is imported (one
// object, with an id) or refused with an error, never both. Types whose
// importer splits the id say how its parts join again: they then make
// exactly the id given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/engine.h"
#include "fuzz_support.h"
#include "zelt/provider.h"

namespace {

using framework::Value;

std::string Text(const Value& state, const char* name) {
  const Value& field = state.field(name);
  return field.kind() == Value::Kind::kString ? field.as_string() : std::string();
}

struct Row {
  const char* type;
  std::string (*join)(const Value& state);
};

// The importers that split their id: a new one is one more line.
const Row kSplitIds[] = {
    {"zelt_domain_zone_record", [](const Value& s) { return Text(s, "id") + "." + Text(s, "zone"); }},
    {"zelt_cloud_network_private", [](const Value& s) { return Text(s, "project_id") + "/" + Text(s, "id"); }},
    {"zelt_publiccloud_private_network",
     [](const Value& s) { return Text(s, "project_id") + "/" + Text(s, "id"); }},
    {"zelt_cloud_network_private_subnet",
     [](const Value& s) { return Text(s, "project_id") + "/" + Text(s, "network_id") + "/" + Text(s, "id"); }},
    {"zelt_publiccloud_private_network_subnet",
     [](const Value& s) { return Text(s, "project_id") + "/" + Text(s, "network_id") + "/" + Text(s, "id"); }},
    {"zelt_cloud_user", [](const Value& s) { return Text(s, "project_id") + "/" + Text(s, "id"); }},
    {"zelt_publiccloud_user", [](const Value& s) { return Text(s, "project_id") + "/" + Text(s, "id"); }},
};

const framework::Engine& TheEngine() {
  static const framework::Engine engine(zelt::Provider());
  static const bool rows_name_importers = [] {
    for (const Row& row : kSplitIds) {
      auto it = engine.definition().resources.find(row.type);
      fuzz::Expect(it != engine.definition().resources.end() && it->second.import,
                   "each row names a type with an importer", row.type);
    }
    return true;
  }();
  (void)rows_name_importers;
  return engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string id(reinterpret_cast<const char*>(data), size);
  for (const auto& [type, resource] : TheEngine().definition().resources) {
    if (!resource.import) continue;
    const framework::Engine::ImportResult result = TheEngine().ImportResourceState(type, id);
    const bool refused = framework::HasErrors(result.diagnostics);
    fuzz::Expect(refused != (result.imported.size() == 1), "an id is imported once or refused", type);
    if (refused) continue;
    const Value& state = result.imported.front().state;
    fuzz::Expect(!Text(state, "id").empty(), "an imported object has an id", type);
    for (const Row& row : kSplitIds) {
      if (type == row.type) fuzz::Expect(row.join(state) == id, "the parts join to the id given", type);
    }
  }
  return 0;
}
