/*
 * Joins a subdomain and a zone into one name after checking both label by label. The zone is
 * checked first, so when both arguments are bad the error names the zone. An empty subdomain
 * returns the zone itself, and the length of the joined name is tested last.
 */
#include <string>
#include <string_view>
#include <vector>

#include "zelt/functions/functions.h"

namespace zelt {
namespace {

using framework::ArgumentError;
using framework::Value;

// Explicit ASCII ranges keep the result independent of the locale and refuse the bytes of
// non-ASCII letters, so an internationalised name has to be given in its "xn--" form.
bool LabelCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Why `name` (without a trailing dot) is no sequence of DNS labels, or empty
// when it is one. A subdomain may start with the wildcard label "*".
std::string NameFault(std::string_view name, bool wildcard_allowed) {
  size_t start = 0;
  for (int label = 0;; ++label) {
    const size_t dot = name.find('.', start);
    const std::string_view text = name.substr(start, dot == std::string_view::npos ? name.npos : dot - start);
    // Catches an empty name, a leading or trailing dot and two dots in a row, since each leaves a
    // label without text.
    if (text.empty()) return "has an empty label";
    if (text.size() > 63) return "has a label longer than 63 characters";
    if (!(wildcard_allowed && label == 0 && text == "*")) {
      for (char c : text) {
        if (!LabelCharacter(c)) return "has a character a DNS name cannot hold";
      }
    }
    if (dot == std::string_view::npos) return "";
    start = dot + 1;
  }
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

base::Result<Value> RecordFqdn(const std::vector<Value>& args) {
  const std::string& subdomain = args[0].as_string();
  std::string_view zone = args[1].as_string();
  // A zone may be written absolute; the API names zones without the dot.
  if (!zone.empty() && zone.back() == '.') zone.remove_suffix(1);
  if (zone.empty()) return ArgumentError(1, "the zone is empty");
  if (std::string fault = NameFault(zone, false); !fault.empty()) {
    return ArgumentError(1, "zone " + Quoted(args[1].as_string()) + " " + fault);
  }
  if (subdomain.empty()) return Value::String(std::string(zone));
  // NameFault would refuse this too, but only as an empty label; the separate test tells the user
  // why the dot is wrong.
  if (subdomain.back() == '.') {
    return ArgumentError(0, "subdomain " + Quoted(subdomain) +
                                " ends with a dot: a subdomain is relative to its zone");
  }
  if (std::string fault = NameFault(subdomain, true); !fault.empty()) {
    return ArgumentError(0, "subdomain " + Quoted(subdomain) + " " + fault);
  }
  std::string fqdn = subdomain + "." + std::string(zone);
  // The limit concerns the two arguments together, so the error is tied to neither of them.
  if (fqdn.size() > 253) {
    return base::Status::Error("the name " + Quoted(fqdn) + " is longer than the 253 characters of a DNS name");
  }
  return Value::String(std::move(fqdn));
}

}  // namespace

framework::Function RecordFqdnFunction() {
  using framework::Attribute;
  framework::Function f;
  f.summary = "The full name of a record of a zone";
  f.description =
      "Joins a record's subdomain and its zone the way the zone answers for it: record_fqdn(\"www\", "
      "\"example.org\") is \"www.example.org\", and the empty subdomain of the zone's apex gives the zone itself. "
      "A trailing dot of the zone is dropped; a subdomain is relative to its zone and has none. Both must be DNS "
      "labels (letters, digits, hyphens and underscores, 63 characters at most, separated by single dots); the "
      "subdomain may start with the wildcard label \"*\".";
  f.parameters = {
      {"subdomain", Attribute::String(), "The record's subdomain, as the record's `subdomain` attribute holds it; "
                                         "empty for the zone's apex."},
      {"zone", Attribute::String(), "The zone, e.g. `example.org`."},
  };
  f.return_type = Attribute::String();
  f.call = RecordFqdn;
  return f;
}

}  // namespace zelt
