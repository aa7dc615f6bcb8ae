// Diagnostics: errors and warnings returned to the host, optionally tied to
// the attribute they concern.
#ifndef ZELT_FRAMEWORK_DIAGNOSTICS_H_
#define ZELT_FRAMEWORK_DIAGNOSTICS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace framework {

struct PathStep {
  enum class Kind { kAttribute, kElementKeyString, kElementKeyInt };
  Kind kind = Kind::kAttribute;
  std::string name;  // attribute name or map key
  int64_t index = 0;  // list element index

  static PathStep Attribute(std::string n) { return {Kind::kAttribute, std::move(n), 0}; }
  static PathStep Key(std::string k) { return {Kind::kElementKeyString, std::move(k), 0}; }
  static PathStep Index(int64_t i) { return {Kind::kElementKeyInt, {}, i}; }
  bool operator==(const PathStep&) const = default;
};
using AttributePath = std::vector<PathStep>;

// The most the engine passes on of a summary: callback errors carry texts
// from outside (an API's message) that can be of any size, and the host
// prints every byte of them. Longer ones are cut (base::ShortenText).
inline constexpr size_t kMaxDiagnosticBytes = 64 * 1024;

struct Diagnostic {
  enum class Severity { kError, kWarning };
  Severity severity = Severity::kError;
  std::string summary;
  std::string detail;
  AttributePath path;  // empty when not tied to an attribute
};
using Diagnostics = std::vector<Diagnostic>;

inline bool HasErrors(const Diagnostics& diags) {
  for (const auto& d : diags) {
    if (d.severity == Diagnostic::Severity::kError) return true;
  }
  return false;
}

}  // namespace framework

#endif  // ZELT_FRAMEWORK_DIAGNOSTICS_H_
