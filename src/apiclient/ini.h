// A small INI reader for the client's configuration files.
//
//   ; comment            # comment
//   key = value          before any header: the unnamed default section
//   [zelt-eu]            section names and keys are case-sensitive
//   application_key = "quoted value"   quotes are removed, the text kept as is
//   consumer_key = abc ; note          a blank then ';' or '#' starts a comment
//
// Several sources can be layered: every source is read again in the order
// added, so later files win key by key. A key missing from a section whose
// name has dots is looked up in the nearest existing section named by a
// shorter prefix ("a.b.c" -> "a.b" -> "a"), with the same rule applying there.
//
// A faulty line stops reading: what came before it stays in force, and later
// sources are not read.
#ifndef ZELT_APICLIENT_INI_H_
#define ZELT_APICLIENT_INI_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace apiclient {

class IniFile;

// A view of one section of an IniFile; valid while the file lives.
class IniSection {
 public:
  const std::string& name() const { return name_; }
  // With the dotted-parent lookup.
  bool HasKey(std::string_view key) const;
  // The key's value, or empty text when it is missing.
  std::string Key(std::string_view key) const;

 private:
  friend class IniFile;
  IniSection(const IniFile* file, std::string name) : file_(file), name_(std::move(name)) {}
  const IniFile* file_;
  std::string name_;
};

class IniFile {
 public:
  // An empty configuration without sources.
  IniFile() = default;

  // Reads one file; fails when it cannot be opened or parsed.
  static base::Result<IniFile> Load(const std::string& path);
  // Parses text; `origin` names it in errors.
  static base::Result<IniFile> Parse(std::string_view text, std::string_view origin = "<text>");

  // Adds a file as a further source and reads all sources again in order.
  // Returns the error that stopped reading, if any.
  base::Status Append(const std::string& path);

  // The section with exactly this name; "" is the unnamed default section.
  // Fails with "section '<name>' does not exist".
  base::Result<IniSection> GetSection(std::string_view name) const;
  bool HasSection(std::string_view name) const;

  // The value of `key` in `section` (dotted-parent rule included), or none
  // when the section does not exist or no section in the chain has the key.
  std::optional<std::string> Value(std::string_view section, std::string_view key) const;

 private:
  using Section = std::map<std::string, std::string, std::less<>>;

  base::Status Reload();
  base::Status ParseInto(std::string_view text, std::string_view origin);
  const Section* FindSection(std::string_view name) const;

  std::vector<std::string> sources_;
  std::map<std::string, Section, std::less<>> sections_;
};

}  // namespace apiclient

#endif  // ZELT_APICLIENT_INI_H_
