// Text forms shared by every message and log line: quoting, list and typed
// literal notation, short durations, and a small printf for the verbs our
// messages use. They reproduce the notation users and tools already parse.
#ifndef ZELT_BASE_TEXT_H_
#define ZELT_BASE_TEXT_H_

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace base {

// Double-quoted with backslash escapes for quotes, backslashes and control
// characters; printable UTF-8 is kept; invalid bytes become \xNN.
std::string Quote(std::string_view text);

// `text` when it holds at most `max_bytes` bytes; else its first bytes up
// to that bound, cut between UTF-8 characters, and " [... N more bytes]".
// For texts from outside that end up in messages and log lines.
std::string ShortenText(std::string_view text, size_t max_bytes);

// "[a b c]": elements unquoted, separated by one blank.
std::string FormatList(const std::vector<std::string>& items);

// "10m0s", "30s", "1.5s", "1h0m0s", "250ms", "0s".
std::string FormatDuration(std::chrono::nanoseconds d);

// One argument of Format: a text or an integer.
using FormatArg = std::variant<std::string_view, int64_t>;

// Expands %s (text unchanged), %d (integer), %q (quoted text), %v (text or
// integer as is) and %%. A missing argument prints "%!s(MISSING)"-style text
// rather than failing, so a bad format never hides the message.
std::string Format(std::string_view format, std::initializer_list<FormatArg> args);

// Typed literal notation of a record, for log lines:
//   TypedLiteral("zelt.Rec").Field("Id", 1).Field("Name", "x").str()
//   == `zelt.Rec{Id:1, Name:"x"}`
class TypedLiteral {
 public:
  explicit TypedLiteral(std::string_view type_name, bool reference = false);
  TypedLiteral& Field(std::string_view name, std::string_view text);  // quoted
  TypedLiteral& Field(std::string_view name, const char* text) {
    return Field(name, std::string_view(text));
  }
  TypedLiteral& Field(std::string_view name, int64_t number);
  TypedLiteral& Field(std::string_view name, int number) {
    return Field(name, static_cast<int64_t>(number));
  }
  TypedLiteral& Field(std::string_view name, bool flag);
  // A value already in literal notation (nested record, list, nil pointer).
  TypedLiteral& RawField(std::string_view name, std::string_view literal);
  std::string str() const;

 private:
  std::string out_;
  bool first_ = true;
};

// []string{"a", "b"}
std::string StringSliceLiteral(const std::vector<std::string>& items);
// map[string]string{"k":"v", "k2":"v2"}
std::string StringMapLiteral(const std::map<std::string, std::string>& items);

}  // namespace base

#endif  // ZELT_BASE_TEXT_H_
