// Small text helpers shared by the request edge and the API families.
#ifndef ZELTSIM_TEXT_UTIL_H_
#define ZELTSIM_TEXT_UTIL_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zeltsim {

// Percent-decodes one path segment or query component; with plus_is_space
// (query strings) "+" becomes a blank. Broken escapes are kept as they are.
std::string PercentDecode(std::string_view text, bool plus_is_space = false);

// "a=1&b=x%20y" -> {{"a","1"},{"b","x y"}}, in order.
std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view query);

// Splits at every '/', dropping the empty piece before a leading '/'.
std::vector<std::string> SplitPath(std::string_view path);

// A decimal number without sign (ids in paths, timestamps); at most 18 digits.
bool ParseId(std::string_view text, int64_t* out);

// Lower-case hexadecimal SHA-1 of the bytes.
std::string Sha1Hex(std::string_view data);

// Random [A-Za-z0-9] text from the OS's entropy.
std::string RandomAlnum(size_t length);

// RFC 3339 text of a Unix time in UTC, e.g. "2024-01-02T03:04:05Z".
std::string Rfc3339(int64_t unix_seconds);

}  // namespace zeltsim

#endif  // ZELTSIM_TEXT_UTIL_H_
