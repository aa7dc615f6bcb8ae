/*
 * Parses INI text into sections of string keys and answers lookups with inheritance between dotted
 * section names. Text from a file or from memory passes through one line parser, which adds to the
 * section map and stops at the first malformed line. Paths that were loaded or appended are
 * remembered, so that a reload can rebuild the map from them in order. Section views hold no
 * values but ask the file on each lookup, so the file must outlive them.
 */
#include "apiclient/ini.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace apiclient {
namespace {

// Stripping '\r' as well lets files with CRLF line ends parse like those with LF.
std::string_view Trim(std::string_view s) {
  const size_t begin = s.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  const size_t end = s.find_last_not_of(" \t\r");
  return s.substr(begin, end - begin + 1);
}

bool IsCommentStart(char c) { return c == ';' || c == '#'; }

// Errors name the place but never quote the line: it may hold a secret.
base::Status LineError(std::string_view origin, size_t line, std::string_view what) {
  return base::Status::Error(std::string(origin) + ":" + std::to_string(line) + ": " +
                             std::string(what));
}

base::Result<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::Status::Error("open " + path + ": " + std::strerror(errno));
  std::ostringstream text;
  // An empty file only sets the fail bit of `text`, so it yields an empty string, not an error.
  text << in.rdbuf();
  if (in.bad()) return base::Status::Error("read " + path + ": " + std::strerror(errno));
  return text.str();
}

// The value after the delimiter: quotes removed, or an inline comment (a
// blank followed by ';' or '#') cut off. Returns false when malformed.
bool ParseValue(std::string_view raw, std::string* value, std::string_view* problem) {
  raw = Trim(raw);
  if (!raw.empty() && (raw[0] == '"' || raw[0] == '\'')) {
    // The first matching quote closes the value, as there are no escapes; the other kind of quote
    // and comment characters may stand inside.
    const size_t close = raw.find(raw[0], 1);
    if (close == std::string_view::npos) {
      *problem = "unterminated quoted value";
      return false;
    }
    const std::string_view rest = Trim(raw.substr(close + 1));
    if (!rest.empty() && !IsCommentStart(rest[0])) {
      *problem = "unexpected text after quoted value";
      return false;
    }
    *value = std::string(raw.substr(1, close - 1));
    return true;
  }
  // Starts at 1 because the test looks one character back, so a leading '#' is kept: "#fff ; note"
  // gives "#fff", and "a;b" stays whole.
  for (size_t i = 1; i < raw.size(); ++i) {
    if (IsCommentStart(raw[i]) && (raw[i - 1] == ' ' || raw[i - 1] == '\t')) {
      raw = Trim(raw.substr(0, i));
      break;
    }
  }
  *value = std::string(raw);
  return true;
}

}  // namespace

// A key inherited from a dotted parent counts as present.
bool IniSection::HasKey(std::string_view key) const {
  return file_->Value(name_, key).has_value();
}

// A missing key and an empty value both give ""; HasKey tells them apart.
std::string IniSection::Key(std::string_view key) const {
  return file_->Value(name_, key).value_or(std::string());
}

base::Result<IniFile> IniFile::Load(const std::string& path) {
  base::Result<std::string> text = ReadWholeFile(path);
  if (!text.ok()) return text.status();
  IniFile file;
  file.sources_.push_back(path);
  if (base::Status s = file.ParseInto(*text, path); !s.ok()) return s;
  return file;
}

// `origin` only labels errors; it is not recorded as a source for Reload.
base::Result<IniFile> IniFile::Parse(std::string_view text, std::string_view origin) {
  IniFile file;
  if (base::Status s = file.ParseInto(text, origin); !s.ok()) return s;
  return file;
}

base::Status IniFile::Append(const std::string& path) {
  sources_.push_back(path);
  return Reload();
}

base::Status IniFile::Reload() {
  // Without this, keys since deleted from a file would survive the reload. Later sources override
  // equal keys of earlier ones.
  sections_.clear();
  for (const std::string& path : sources_) {
    base::Result<std::string> text = ReadWholeFile(path);
    if (!text.ok()) return text.status();
    if (base::Status s = ParseInto(*text, path); !s.ok()) return s;
  }
  return {};
}

base::Status IniFile::ParseInto(std::string_view text, std::string_view origin) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // UTF-8 BOM
  std::string section;  // "" is the unnamed default section
  size_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const size_t eol = text.find('\n');
    const std::string_view line = Trim(text.substr(0, eol));
    // Consumes the line before any `continue`, so the loop always advances, also on a last line
    // without a newline.
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);

    if (line.empty() || IsCommentStart(line[0])) continue;
    if (line[0] == '[') {
      // The last bracket closes the header, and what follows it is ignored: "[a] x" opens "a".
      const size_t close = line.rfind(']');
      if (close == std::string_view::npos) return LineError(origin, line_number, "unclosed section header");
      const std::string_view name = Trim(line.substr(1, close - 1));
      if (name.empty()) return LineError(origin, line_number, "empty section name");
      section = std::string(name);
      sections_[section];  // a header alone creates the section
      continue;
    }
    const size_t delimiter = line.find_first_of("=:");
    if (delimiter == std::string_view::npos) {
      return LineError(origin, line_number, "key-value delimiter not found");
    }
    const std::string_view key = Trim(line.substr(0, delimiter));
    if (key.empty()) return LineError(origin, line_number, "empty key name");
    std::string value;
    std::string_view problem;
    if (!ParseValue(line.substr(delimiter + 1), &value, &problem)) {
      return LineError(origin, line_number, problem);
    }
    // A repeated key takes its last value, and a repeated header adds to the same section.
    sections_[section][std::string(key)] = std::move(value);
  }
  return {};
}

const IniFile::Section* IniFile::FindSection(std::string_view name) const {
  const auto it = sections_.find(name);
  return it == sections_.end() ? nullptr : &it->second;
}

// The unnamed section exists even when no key was put in it.
bool IniFile::HasSection(std::string_view name) const {
  return name.empty() || FindSection(name) != nullptr;
}

base::Result<IniSection> IniFile::GetSection(std::string_view name) const {
  if (!HasSection(name)) {
    return base::Status::Error("section '" + std::string(name) + "' does not exist");
  }
  return IniSection(this, std::string(name));
}

// With "a.b.c" lacking the key, "a.b" is asked if it exists, otherwise "a". A section that does
// not exist itself inherits nothing, and the unnamed section is never a fallback.
std::optional<std::string> IniFile::Value(std::string_view section, std::string_view key) const {
  const Section* keys = FindSection(section);
  if (keys == nullptr) return std::nullopt;
  if (const auto it = keys->find(key); it != keys->end()) return it->second;
  // Fall back to the nearest existing dotted parent, which applies the
  // same rule in turn.
  for (size_t dot = section.rfind('.'); dot != std::string_view::npos;
       dot = section.rfind('.')) {
    section = section.substr(0, dot);
    if (FindSection(section) != nullptr) return Value(section, key);
  }
  return std::nullopt;
}

}  // namespace apiclient
