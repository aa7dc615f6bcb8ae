// Request paths built from user-supplied values. Each value is escaped as one
// path segment, so that a "/", "?", "#" or ".." inside it cannot reach another
// API path or add a query, while zone names, ids, service names and IPv6
// addresses come out unchanged.
//
//   std::string path = zelt::ApiPath("/domain/zone/%s/record/%s", {zone, id});
//   path += "?state=" + zelt::EscapeQueryComponent(state);
#ifndef ZELT_ZELT_PATH_H_
#define ZELT_ZELT_PATH_H_

#include <initializer_list>
#include <string>
#include <string_view>

namespace zelt {

// Percent-encodes every byte outside the characters a path segment may hold
// unescaped (letters, digits, "-._~", "!$&'()*+,;=", ":" and "@"); "%" itself
// is encoded too. The whole-segment values "." and ".." are encoded as
// "%2E" and "%2E%2E" so that they cannot climb the path.
std::string EscapePathSegment(std::string_view value);

// A value for a query string, escaped as a query component: letters,
// digits and "-._~" stay, a blank becomes "+", every other byte "%XX".
// So "&", "=", "#" and "+" inside a value cannot add keys or end the query.
std::string EscapeQueryComponent(std::string_view value);

// `format` with each %s replaced by the next value, escaped as a segment.
// The format text itself is kept as written.
std::string ApiPath(std::string_view format, std::initializer_list<std::string_view> values);

}  // namespace zelt

#endif  // ZELT_ZELT_PATH_H_
