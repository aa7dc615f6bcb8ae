/*
 * Gives the fuzz targets their shared checks, types and input handling. A target gathers the texts
 * of its input, with TextsOf if it parsed as JSON or TokensOf if not, and hands them with an error
 * message to ExpectNoValueQuoted, which ends in Expect if the message repeats one. Separately,
 * TakeType spends one input byte on choosing a type from the list that ProviderTypes builds once.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "framework/server/wire_schema.h"
#include "zelt/provider.h"

namespace fuzz {

// Aborting is what makes the fuzzer record the input as a failure. The lengths are passed to the
// format because a string_view need not end in a null byte.
void Expect(bool holds, std::string_view property, std::string_view detail) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %.*s\n%.*s\n", static_cast<int>(property.size()),
               property.data(), static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// Built on the first call and kept until the program ends, so the references TakeType returns stay
// valid. The order is settings, resources, data sources, then the extra type, which has to stay
// last for TakeType's empty case.
const std::vector<framework::WireType>& ProviderTypes() {
  static const std::vector<framework::WireType> types = [] {
    using framework::WireType;
    const framework::ProviderDefinition provider = zelt::Provider();
    std::vector<WireType> out = {framework::ImpliedType(provider.settings)};
    for (const auto& [name, type] : provider.resources) {
      out.push_back(framework::ImpliedType(framework::WithIdAttribute(type.schema)));
    }
    for (const auto& [name, type] : provider.data_sources) {
      out.push_back(framework::ImpliedType(framework::WithIdAttribute(type.schema)));
    }
    // Kinds the provider's types may not declare (yet): through the same
    // declarations, so blocks and computed collections are typed as theirs.
    using framework::Attribute;
    using framework::AttributeKind;
    const framework::SchemaMap rule = {{"port", Attribute::Int().Optional()},
                                       {"proto", Attribute::String().Optional()}};
    out.push_back(framework::ImpliedType({
        {"name", Attribute::String().Optional()},
        {"size", Attribute::Int().Optional()},
        {"enabled", Attribute::Bool().Optional()},
        {"tags", Attribute::SetOf(AttributeKind::kString).Optional()},
        {"ports", Attribute::ListOf(AttributeKind::kInt).Optional()},
        {"labels", Attribute::MapOf(AttributeKind::kBool).Optional()},
        {"rule", Attribute::ListOfBlocks(rule).Optional()},
        {"members", Attribute::SetOfBlocks(rule).Optional()},
        {"found", Attribute::ListOfBlocks(rule).Computed()},
    }));
    return out;
  }();
  return types;
}

// Consumes the first byte, so the caller goes on with the rest as payload. With 5 types, a byte of
// 7 picks index 2. An empty input gets the last type, the one with the extra kinds.
const framework::WireType& TakeType(std::string_view& input) {
  const std::vector<framework::WireType>& types = ProviderTypes();
  if (input.empty()) return types.back();
  // A plain char may be negative, and its conversion to size_t would then change the remainder.
  const auto pick = static_cast<unsigned char>(input.front());
  input.remove_prefix(1);
  return types[pick % types.size()];
}

namespace {

// Walks the document recursively, keeping keys apart from string values because CouldBeAnAccident
// treats them differently. Numbers, booleans and nulls are not collected.
void Collect(const nlohmann::json& value, InputTexts* out) {
  if (value.is_string()) {
    out->values.push_back(value.get<std::string>());
  } else if (value.is_object()) {
    for (const auto& [key, element] : value.items()) {
      out->keys.push_back(key);
      Collect(element, out);
    }
  } else if (value.is_array()) {
    for (const auto& element : value) Collect(element, out);
  }
}

// True means the value is not checked: it is under 10 bytes, part of a key, or made only of
// characters ordinary message text also has. "secret notes" is skipped as plain text, while
// "secret/notes" is checked because of its slash. The length test also drops the empty string,
// which find would report in any message.
bool CouldBeAnAccident(std::string_view value, const InputTexts& texts) {
  if (value.size() < 10) return true;
  for (const std::string& key : texts.keys) {
    if (key.find(value) != std::string::npos) return true;
  }
  for (unsigned char c : value) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == ' ' || c == '.' || c == ',' || c == '_' || c == ':' || c == '+' || c == '-';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

InputTexts TextsOf(const nlohmann::json& document) {
  InputTexts texts;
  Collect(document, &texts);
  return texts;
}

InputTexts TokensOf(std::string_view text) {
  InputTexts texts;
  size_t start = 0;
  // Runs one step past the end so that a token reaching the end is still stored. {"a":12} gives
  // "a" and "12". Keys land among the values too, since nothing here tells them apart.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && std::string_view("{}[],:\" \t\r\n").find(text[i]) == std::string_view::npos) {
      continue;
    }
    if (i > start) texts.values.emplace_back(text.substr(start, i - start));
    start = i + 1;
  }
  return texts;
}

void ExpectNoValueQuoted(std::string_view message, const InputTexts& texts) {
  for (const std::string& value : texts.values) {
    if (CouldBeAnAccident(value, texts)) continue;
    Expect(message.find(value) == std::string_view::npos, "errors never quote a value of the input",
           std::string(message));
  }
}

}  // namespace fuzz
