/*
 * Supplies the building blocks of a type declaration: an importer that does nothing, and the
 * chained construction of an identity's attribute list, which can then be searched by name.
 */
#include "framework/resource.h"

namespace framework {

ImportFunc ImportPassthrough() {
  return [](ResourceData&, const std::any&) { return base::Status(); };
}

Identity Identity::Of(std::initializer_list<std::string> required_for_import) {
  Identity identity;
  for (const auto& name : required_for_import) identity.attributes.push_back({name, true});
  return identity;
}

Identity& Identity::Optional(std::string name) {
  attributes.push_back({std::move(name), false});
  return *this;
}

bool Identity::Has(const std::string& name) const {
  for (const auto& a : attributes) {
    if (a.name == name) return true;
  }
  return false;
}

}  // namespace framework
