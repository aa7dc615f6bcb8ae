// Shared by the fuzz targets: how a target reports a broken property, the
// value types the host may send this provider, and the check that an error
// does not quote what it was given (an answer or a state may hold a secret).
#ifndef ZELT_FUZZ_FUZZ_SUPPORT_H_
#define ZELT_FUZZ_FUZZ_SUPPORT_H_

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/server/wire_type.h"

namespace fuzz {

// Ends the run when `holds` is false, naming the property and the detail;
// libFuzzer then keeps the input that broke it.
void Expect(bool holds, std::string_view property, std::string_view detail = {});

// The implied types of the provider settings and of every resource and data
// source (with "id"), then one type with every kind a schema can declare.
const std::vector<framework::WireType>& ProviderTypes();

// One of ProviderTypes(), chosen by the first byte of `input`, which is
// then dropped from it.
const framework::WireType& TakeType(std::string_view& input);

// Texts a decoder was given, split by what errors may name: values must never
// appear in an error; keys (attribute names, map keys) may, as paths.
struct InputTexts {
  std::vector<std::string> values;
  std::vector<std::string> keys;
};
InputTexts TextsOf(const nlohmann::json& document);
// For a text that did not parse: its runs between JSON punctuation and
// blanks, all taken as values (a truncated answer may end in a password).
InputTexts TokensOf(std::string_view text);

// Expects that `message` quotes none of the values. Only values that cannot
// be an accident are looked for: 10 bytes or more, not also part of a key,
// and holding a byte that no decoder message has (anything but letters,
// digits, blanks and ".,_:+-"), so numbers, which errors may show, pass.
void ExpectNoValueQuoted(std::string_view message, const InputTexts& texts);

}  // namespace fuzz

#endif  // ZELT_FUZZ_FUZZ_SUPPORT_H_
