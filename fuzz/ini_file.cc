// The INI reader of the client's configuration files, two ways. The input as
// a file: it reads or fails with "<origin>:<line>: <problem>", never quoting
// the line (it may hold a secret). The input as entries (section, key,
// value) written as a file: every value reads back as written.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include <fuzzer/FuzzedDataProvider.h>

#include "apiclient/ini.h"
#include "fuzz_support.h"

namespace {

void ReadAsFile(std::string_view text) {
  base::Result<apiclient::IniFile> file = apiclient::IniFile::Parse(text, "zelt.conf");
  if (file.ok()) return;
  const std::string& message = file.status().message();
  static const std::string_view kProblems[] = {
      "unclosed section header", "empty section name",          "key-value delimiter not found",
      "empty key name",          "unterminated quoted value", "unexpected text after quoted value"};
  const size_t colon = message.find(": ", std::string_view("zelt.conf:").size());
  bool known = message.rfind("zelt.conf:", 0) == 0 && colon != std::string::npos;
  if (known) {
    const std::string_view problem = std::string_view(message).substr(colon + 2);
    known = false;
    for (std::string_view p : kProblems) known = known || problem == p;
  }
  fuzz::Expect(known, "INI errors name the place and the problem only", message);
}

// Drops what the form of a name or value cannot hold.
std::string Clean(std::string text, std::string_view refused) {
  std::string out;
  for (char c : text) {
    if (refused.find(c) == std::string_view::npos) out.push_back(c);
  }
  const size_t begin = out.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  return out.substr(begin, out.find_last_not_of(" \t\r") - begin + 1);
}

void WriteAndRead(FuzzedDataProvider& entries) {
  std::map<std::pair<std::string, std::string>, std::string> written;
  std::string text;
  std::string section;
  while (entries.remaining_bytes() > 0) {
    if (entries.ConsumeBool()) {
      const std::string name = Clean(entries.ConsumeRandomLengthString(16), std::string_view("\n\0", 2));
      if (name.empty()) continue;
      section = name;
      text += "[" + name + "]\n";
    }
    std::string key = Clean(entries.ConsumeRandomLengthString(16), std::string_view("\n=:\0", 4));
    if (key.empty() || key[0] == '[' || key[0] == ';' || key[0] == '#') continue;
    if (text.empty() && key.rfind("\xEF\xBB\xBF", 0) == 0) continue;  // read as a byte order mark
    const std::string value = entries.ConsumeRandomLengthString(32);
    // A value is written quoted, with whichever quote it does not hold.
    const char quote = value.find('"') == std::string::npos ? '"' : '\'';
    if (value.find('\n') != std::string::npos || value.find(quote) != std::string::npos) continue;
    text += key + (entries.ConsumeBool() ? " = " : ":") + quote + value + quote + "\n";
    written[{section, key}] = value;
  }
  base::Result<apiclient::IniFile> file = apiclient::IniFile::Parse(text);
  fuzz::Expect(file.ok(), "a written file reads", file.status().message() + "\n" + text);
  for (const auto& [place, value] : written) {
    fuzz::Expect(file->Value(place.first, place.second) == value, "each value reads back as written",
                 "[" + place.first + "] " + place.second + "\n" + text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadAsFile(std::string_view(reinterpret_cast<const char*>(data), size));
  FuzzedDataProvider entries(data, size);
  WriteAndRead(entries);
  return 0;
}
