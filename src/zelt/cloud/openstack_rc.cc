/*
 * Pulls single settings out of a shell script by scanning its text; nothing is executed or
 * expanded. OpenstackCredentials calls ExportedValue once per key, and each call scans from the
 * top of the script, so the order of the export lines does not matter. The first key without a
 * value ends the work with an error, so a caller gets all the settings or none.
 */
#include "zelt/cloud/openstack_rc.h"

#include <map>
#include <utility>

#include "base/text.h"

namespace zelt {
namespace {

constexpr std::string_view kBlanks = " \t";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view TrimLeft(std::string_view text) {
  const size_t start = text.find_first_not_of(kBlanks);
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// The shell word at the start of `text`: up to its closing quote when it
// opens with one (the quotes dropped), else up to the first blank.
std::string_view FirstWord(std::string_view text) {
  if (!text.empty() && (text.front() == '"' || text.front() == '\'')) {
    // An opening quote without a partner falls through to the blank rule and stays in the word:
    // "ab cd yields "ab.
    const size_t close = text.find(text.front(), 1);
    if (close != std::string_view::npos) return text.substr(1, close - 1);
  }
  size_t end = 0;
  while (end < text.size() && !IsSpace(text[end])) ++end;
  return text.substr(0, end);
}

}  // namespace

std::optional<std::string> ExportedValue(std::string_view script, std::string_view key) {
  constexpr std::string_view kExport = "export";
  while (!script.empty()) {
    const size_t newline = script.find('\n');
    std::string_view line = TrimLeft(script.substr(0, newline));
    // Steps past this line before the checks below, as their continue statements rely on the
    // script having shrunk.
    script = newline == std::string_view::npos ? std::string_view() : script.substr(newline + 1);

    // A commented-out line is no setting, whatever it holds.
    if (line.substr(0, kExport.size()) != kExport) continue;
    line.remove_prefix(kExport.size());
    const std::string_view assignment = TrimLeft(line);
    if (assignment.size() == line.size()) continue;  // "exported", not "export "
    // The equals sign must follow the key directly, so OS_USERNAME does not match OS_USERNAME_2=x.
    // Comparing the key first also ensures that the second substr starts within the text; past its
    // end it would throw.
    if (assignment.substr(0, key.size()) != key || assignment.substr(key.size(), 1) != "=") {
      continue;
    }
    const std::string_view value = FirstWord(assignment.substr(key.size() + 1));
    // An empty value ends the search: a later export of the same key is not tried.
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

base::Result<framework::Value> OpenstackCredentials(std::string_view script) {
  std::map<std::string, framework::Value> settings;
  for (std::string_view key : kOpenstackCredentialKeys) {
    std::optional<std::string> value = ExportedValue(script, key);
    if (!value) {
      return base::Status::Error(
          base::Format("couln't extract %s from content: \n\t%s", {key, script}));
    }
    settings.emplace(key, framework::Value::String(std::move(*value)));
  }
  return framework::Value::Map(std::move(settings));
}

}  // namespace zelt
