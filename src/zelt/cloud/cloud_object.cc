/*
 * Turns the format strings of a cloud type into log lines, messages and API paths, filled from the
 * resource's id and attributes. Describe and CloudPath share one scanner, FillHoles, and differ in
 * what they do with a value: the first can quote it, the second escapes it as a path segment. The
 * remaining functions build the project_id attributes and judge the ids the API answers.
 */
#include "zelt/cloud/cloud_object.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "zelt/path.h"

namespace zelt {

framework::Attribute CloudProjectIdAttribute(std::string description,
                                             std::optional<framework::Value> fallback) {
  framework::Attribute a = framework::Attribute::String().Required().ForceNew();
  a.EnvDefault("ZELT_PROJECT_ID", std::move(fallback));
  a.Description(std::move(description));
  return a;
}

bool NamesCloudObject(std::string_view id) {
  if (id.empty() || id == "0") return false;
  // "-1" is refused, but a lone "-" or "-1a" passes, since ids may also be plain text.
  const bool negative_number =
      id.size() > 1 && id[0] == '-' && id.find_first_not_of("0123456789", 1) == std::string::npos;
  return !negative_number;
}

namespace {

// `format` with each hole "{NAME}" or "{NAME:q}" (NAME of lower-case
// letters and "_") replaced by what `fill` makes of it; anything else is
// kept as written.
std::string FillHoles(std::string_view format,
                      const std::function<std::string(std::string_view name, bool quoted)>& fill) {
  std::string out;
  while (!format.empty()) {
    const size_t close = format.front() == '{' ? format.find('}') : std::string_view::npos;
    if (close != std::string_view::npos) {
      // For "{id:q}" close is 5, so name starts as "id:q" and becomes "id" once the suffix is cut.
      std::string_view name = format.substr(1, close - 1);
      const bool quoted = name.ends_with(":q");
      if (quoted) name.remove_suffix(2);
      if (!name.empty() &&
          name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") == std::string_view::npos) {
        out += fill(name, quoted);
        format.remove_prefix(close + 1);
        continue;
      }
    }
    // Only one character is copied before looking again, so a hole inside rejected braces is still
    // found: "{A{id}" keeps "{A" and fills "{id}". A "{" that is never closed comes out as
    // written.
    out += format.front();
    format.remove_prefix(1);
  }
  return out;
}

std::string HoleText(const framework::ResourceData& data, std::string_view name,
                     std::string_view error) {
  if (name == "id") return data.Id();
  if (name == "error") return std::string(error);
  return data.GetString(name);
}

}  // namespace

std::string Describe(std::string_view format, const framework::ResourceData& data,
                     std::string_view error) {
  return FillHoles(format, [&](std::string_view name, bool quoted) {
    const std::string text = HoleText(data, name, error);
    return quoted ? base::Quote(text) : text;
  });
}

std::string CloudPath(std::string_view format, const framework::ResourceData& data) {
  return FillHoles(format, [&](std::string_view name, bool) {
    // The ":q" suffix changes nothing in a path, and "{error}" becomes empty there.
    return EscapePathSegment(HoleText(data, name, {}));
  });
}

std::string CloudObjectPath(const CloudObjectShape& shape, const framework::ResourceData& data) {
  return CloudPath(shape.path, data) + "/" + EscapePathSegment(data.Id());
}

base::Status CallFailed(std::string_view format, std::string_view path, const base::Status& error) {
  return base::Status::Error(base::Format(format, {path, error.message()}));
}

framework::SchemaMap CloudProjectListConfig(framework::SchemaMap more) {
  // Assigned after the caller's entries are taken over, so this definition replaces any project_id
  // in `more`.
  more["project_id"] = framework::Attribute::String().Required().Description(
      "The id of the public cloud project.");
  return more;
}

}  // namespace zelt
