#include "zelt/iploadbalancing/service_object.h"

#include <cstdint>
#include <limits>

#include "apiclient/error.h"
#include "apiclient/zelt.h"
#include "base/text.h"
#include "zelt/call_outcome.h"
#include "zelt/config.h"
#include "zelt/helpers.h"
#include "zelt/import_id.h"
#include "zelt/listing.h"
#include "zelt/path.h"

namespace zelt {

framework::Attribute ServiceNameAttribute() {
  return framework::Attribute::String().Required().ForceNew().Description(
      "The internal name of the load-balancer service (its `service_name`, e.g. from the "
      "`zelt_iploadbalancing` data source).");
}

std::string ServicePath(const framework::ResourceData& data, std::string_view suffix,
                        std::initializer_list<std::string_view> values) {
  return "/ipLoadbalancing/" + EscapePathSegment(data.GetString("service_name")) +
         ApiPath(suffix, values);
}

base::Status CallingPostError(std::string_view path, const base::Status& error) {
  return base::Status::Error(base::Format("calling POST %s :\n\t %s", {path, error.message()}));
}

base::Status CallingError(std::string_view path, const base::Status& error) {
  return base::Status::Error(base::Format("calling %s:\n\t %s", {path, error.message()}));
}

base::Status CreateServiceObject(framework::ResourceData& data, const std::any& meta,
                                 const ServiceObjectCreate& create) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();
  base::Status posted = PostNewObject(
      **client, {.path = create.path,
                 .body = create.body,
                 .answer = create.answer,
                 .answer_names_it = [&] { return *create.answered_id > 0; },
                 .noun = create.noun,
                 .like = create.like,
                 .failed = create.failed ? create.failed : [&](const base::Status& error) {
                   return CallingPostError(create.path, error);
                 }});
  if (!posted.ok()) return posted;
  data.SetId(std::to_string(*create.answered_id));
  return {};
}

base::Result<bool> ReadServiceObject(framework::ResourceData& data, const std::any& meta,
                                     const ServiceObjectRead& read) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();
  base::Status got = (*client)->Get(read.path, read.answer);
  // Deleted outside: planned anew. Any other failure keeps the object.
  if (!got.ok()) {
    base::Status checked = CheckDeleted(data, got, read.path, read.object);
    if (!checked.ok()) return checked;
    return false;
  }
  base::Status same = CheckAnswerId(data.Id(), *read.answered_id, read.noun, read.path);
  if (!same.ok()) return same;
  return true;
}

base::Status UpdateServiceObject(const std::any& meta, std::string_view path,
                                 const nlohmann::ordered_json& body,
                                 const std::function<base::Status(const base::Status&)>& failed) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();
  base::Status put = (*client)->Put(path, &body, nullptr);
  if (put.ok()) return {};
  return failed ? failed(put) : CallingError(path, put);
}

base::Status DeleteServiceObject(const std::any& meta, std::string_view path,
                                 std::string_view failure) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();
  base::Status deleted = (*client)->Delete(path, nullptr);
  if (deleted.ok() || apiclient::HasAPICode(deleted, 404)) return {};
  return base::Status::Error(base::Format(failure, {path, deleted.message()}));
}

std::optional<std::string> FirstBlock(const framework::ResourceData& data, std::string_view key) {
  const std::string prefix(key);
  if (data.GetInt(prefix + ".#") == 0) return std::nullopt;
  return prefix + ".0.";
}

framework::ValidateFunc ValidatePortNumber() {
  return [](const framework::Value& value, const std::string&) -> base::Status {
    const int64_t port = value.as_int();
    if (port >= 0 && port <= 65535) return {};
    return base::Status::Error(
        base::Format("Value %d is not a port number: 1..65535, or 0 for none", {port}));
  };
}

framework::ValidateFunc ValidateObjectId(bool zero_is_none) {
  return [zero_is_none](const framework::Value& value, const std::string&) -> base::Status {
    const int64_t id = value.as_int();
    if (id > 0 || (id == 0 && zero_is_none)) return {};
    return base::Status::Error(base::Format(
        zero_is_none ? "Value %d is not an id: a positive number, or 0 for none"
                     : "Value %d is not an id: a positive number",
        {id}));
  };
}

framework::ValidateFunc ValidateObjectIdText() {
  return [](const framework::Value& value, const std::string&) -> base::Status {
    // Leading zeros are left to the API, which may read them as a number.
    const std::string& id = value.as_string();
    const bool digits = !id.empty() && id.find_first_not_of("0123456789") == std::string::npos;
    if (digits && id.find_first_not_of('0') != std::string::npos) return {};
    return base::Status::Error(
        base::Format("Value %q is not an id: a positive decimal number", {id}));
  };
}

SplittingImporter ImportServiceObject(std::string form, std::vector<ImportPart> parents) {
  SplittingImporter importer;
  importer.import = [form = std::move(form), parents](framework::ResourceData& data,
                                                      const std::any&) -> base::Status {
    // Every piece but the service is an id; ParseImportId skips the
    // positions a shorter form does not have.
    base::Result<std::vector<std::string>> pieces = ParseImportId(data.Id(), form, {1, 2});
    if (!pieces.ok()) return pieces.status();
    data.SetString("service_name", (*pieces)[0]);
    for (size_t i = 0; i < parents.size(); ++i) {
      const std::string& piece = (*pieces)[i + 1];
      if (parents[i].integer) {
        const int64_t number = std::stoll(piece);  // digits only, at most 18
        if (number > std::numeric_limits<int32_t>::max()) {
          return base::Status::Error(base::Format("Import Id %q is not %s formatted: %q is too large",
                                                  {data.Id(), form, piece}));
        }
        data.SetInt(parents[i].attribute, number);
      } else {
        data.SetString(parents[i].attribute, piece);
      }
    }
    data.SetId(pieces->back());
    return {};
  };
  importer.join = [parents](const framework::Value& state) {
    std::string id = StateText(state, "service_name") + "/";
    for (const ImportPart& parent : parents) id += StateText(state, parent.attribute) + "/";
    return id + StateText(state, "id");
  };
  return importer;
}

framework::SchemaMap ServiceListConfig(framework::SchemaMap more) {
  more["service_name"] = framework::Attribute::String().Required().Description(
      "The internal name of the load-balancer service.");
  return more;
}

base::Status ListServiceObjects(const framework::ResourceData& config, framework::ListResults& results,
                                const std::any& meta, const ServiceObjectListing& listing) {
  const std::optional<ImportPart>& parent = listing.parent;
  std::string parent_text;
  if (parent) {
    parent_text = parent->integer ? std::to_string(config.GetInt(parent->attribute))
                                  : config.GetString(parent->attribute);
  }
  const std::string path = parent ? ServicePath(config, listing.suffix, {parent_text})
                                  : ServicePath(config, listing.suffix);
  return ListByIds(results, meta,
                   {.path = path,
                    .fill = [&](framework::ResourceData& object) {
                      object.SetString("service_name", config.GetString("service_name"));
                      if (!parent) return;
                      if (parent->integer) {
                        object.SetInt(parent->attribute, config.GetInt(parent->attribute));
                      } else {
                        object.SetString(parent->attribute, parent_text);
                      }
                    },
                    .read = listing.read,
                    .display = listing.display});
}

}  // namespace zelt
