// The import ids users type, imported through the engine as the host does,
// by every resource type that has an importer: each id is imported (one
// object, with an id) or refused with an error, never both. Types whose
// importer cuts the id (zelt::SplittingImporter) say how its parts join
// again: they then make exactly the id given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/engine.h"
#include "fuzz_support.h"
#include "zelt/import_id.h"
#include "zelt/provider.h"

namespace {

using framework::Value;

std::string Text(const Value& state, const char* name) {
  const Value& field = state.field(name);
  return field.kind() == Value::Kind::kString ? field.as_string() : std::string();
}

const framework::Engine& TheEngine() {
  static const framework::Engine engine(zelt::Provider());
  // The join check below finds the importers through the engine's
  // definition; should it stop finding them, it would pass untried.
  static const bool finds_splitting_importers = [] {
    bool found = false;
    for (const auto& [type, resource] : engine.definition().resources) {
      found = found || resource.import.target<zelt::SplittingImporter>() != nullptr;
    }
    fuzz::Expect(found, "the engine keeps the importers that cut ids", "");
    return found;
  }();
  (void)finds_splitting_importers;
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
    // A type whose importer cuts the id says how the parts join again.
    if (const auto* splitting = resource.import.target<zelt::SplittingImporter>()) {
      fuzz::Expect(splitting->join(state) == id, "the parts join to the id given", type);
    }
  }
  return 0;
}
