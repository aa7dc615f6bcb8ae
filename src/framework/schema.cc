/*
 * Works out whether the host must demand an attribute from the configuration, or whether the
 * environment or a fallback already supplies it.
 */
#include "framework/schema.h"

#include <cstdlib>

namespace framework {

bool RequiredForHost(const Attribute& attribute) {
  if (!attribute.required) return false;
  if (attribute.env_default.empty()) return true;
  const char* value = std::getenv(attribute.env_default.c_str());
  const bool from_environment = value != nullptr && *value != '\0';
  return !from_environment && !attribute.env_fallback.has_value();
}

}  // namespace framework
