/*
 * Finds header fields by name whatever their letter case; of several with the same name the first
 * wins.
 */
#include "base/http.h"

#include <strings.h>

namespace base {

bool SameHeaderName(std::string_view a, std::string_view b) {
  // Equal sizes make one length a valid bound for both views.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string HeaderValue(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (SameHeaderName(key, name)) return value;
  }
  return {};
}

}  // namespace base
