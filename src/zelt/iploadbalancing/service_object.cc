/*
 * Makes the API calls, value checks, imports and listings shared by the load-balancer objects that
 * sit under one service. The templates in service_object.h build paths, titles and bodies from a
 * shape and hand them to the create, read, update and delete calls here, which turn the API's
 * outcome into a status. Nothing is kept between calls: what lasts goes into ResourceData, where
 * the service name and any parent attribute must be set before a path can be built. Import and
 * listing therefore fill those attributes themselves, ahead of the read. The validators stand
 * apart and look at one value without a client.
 */
#include "zelt/iploadbalancing/service_object.h"

#include <cstdint>
#include <cctype>
#include <limits>

#include "apiclient/error.h"
#include "apiclient/zelt.h"
#include "base/text.h"
#include "framework/log.h"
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
  // The escaped service name is joined outside the pattern given to ApiPath, so percent signs from
  // its escaping cannot be taken for placeholders. `values` has to match the %s in `suffix` alone.
  return "/ipLoadbalancing/" + EscapePathSegment(data.GetString("service_name")) +
         ApiPath(suffix, values);
}

base::Status CallingPostError(std::string_view path, const base::Status& error) {
  return base::Status::Error(base::Format("calling POST %s :\n\t %s", {path, error.message()}));
}

base::Status CallingError(std::string_view path, const base::Status& error) {
  return base::Status::Error(base::Format("calling %s:\n\t %s", {path, error.message()}));
}

// `answered_id` must point into the record behind `answer`: it is read after the POST has filled
// that record, both to judge the answer and to set the id.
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
  // Reached only after a successful POST, so this function gives the resource no id on failure.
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
    // Only an API 404 may lead to the id being cleared. Treating a timeout or a refused login the
    // same way would drop a live object from the state and plan a second one.
    if (!apiclient::HasAPICode(got, 404)) {
      return base::Status::Error(base::Format(read.failure, {read.path, got.message()}));
    }
    base::Status gone = CheckDeleted(data, got, read.path, read.object);  // clears the id
    if (!gone.ok()) return gone;
    // False inside an ok result: the template's Read returns the ok status without copying fields,
    // so a vanished object is not an error.
    return false;
  }
  if (read.logged) {
    framework::Log(base::Format("[DEBUG] Response object from ZELT : %s", {read.logged()}));
  }
  // Checked before the caller copies anything, so an answer about another object cannot overwrite
  // this one's attributes.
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
  // `failed` gets the raw API error and adds the path itself; passing it an already worded error
  // would name the path twice.
  return failed ? failed(put) : CallingError(path, put);
}

base::Status DeleteServiceObject(const std::any& meta, std::string_view path,
                                 std::string_view failure) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();
  base::Status deleted = (*client)->Delete(path, nullptr);
  // Accepting 404 makes a delete repeatable: a second run after a lost answer succeeds instead of
  // blocking on an object that is gone.
  if (deleted.ok() || apiclient::HasAPICode(deleted, 404)) return {};
  return base::Status::Error(base::Format(failure, {path, deleted.message()}));
}

framework::ValidateFunc ValidatePortNumber() {
  return [](const framework::Value& value, const std::string&) -> base::Status {
    const int64_t port = value.as_int();
    // 0 passes here but not in ValidateFrontendPorts, where a port has to be real.
    if (port >= 0 && port <= 65535) return {};
    return base::Status::Error(
        base::Format("Value %d is not a port number: 1..65535, or 0 for none", {port}));
  };
}

namespace {

// One port of a frontend's ports; anything else the API refuses. Blanks
// around a piece are left for the API to judge.
bool PortNumberText(std::string_view text, int64_t* port) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // The length limit keeps std::stoll within range, so it cannot throw. It counts characters after
  // trimming: "00080" passes as 80, while "000080" is refused.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  *port = std::stoll(std::string(text));
  // Five digits still allow up to 99999, so 65536 and above are refused here, as is 0.
  return *port >= 1 && *port <= 65535;
}

}  // namespace

// Walks the text one comma-separated piece at a time and stops at the first bad one. For
// "80,8000-8100" it takes "80" as a single port, then splits the second piece into 8000 and 8100
// and checks their order.
framework::ValidateFunc ValidateFrontendPorts() {
  return [](const framework::Value& value, const std::string&) -> base::Status {
    const std::string& text = value.as_string();
    std::string_view rest = text;
    for (;;) {
      const size_t comma = rest.find(',');
      // Without a comma, `comma` is npos and the piece is all that remains.
      const std::string_view piece = rest.substr(0, comma);
      // Splitting at the first dash refuses "1-2-3", since "2-3" is not all digits. "8100-8000"
      // fails on the order, while "80-80" is a valid range of one port.
      const size_t dash = piece.find('-');
      int64_t first = 0, last = 0;
      const bool valid = dash == std::string_view::npos
                             ? PortNumberText(piece, &first)
                             : PortNumberText(piece.substr(0, dash), &first) &&
                                   PortNumberText(piece.substr(dash + 1), &last) &&
                                   first <= last;
      if (!valid) {
        return base::Status::Error(base::Format(
            "Value %q is not a port (1..65535), a range of ports (\"8000-8100\") or a "
            "comma-separated list of them",
            {text}));
      }
      if (comma == std::string_view::npos) return {};
      // A trailing comma, as in "80,", leaves an empty piece for the next round, which refuses it.
      rest.remove_prefix(comma + 1);
    }
  };
}

framework::ValidateFunc ValidateObjectId(bool zero_is_none) {
  // The flag is captured by value because the validator outlives this call.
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
    // The text is never converted to a number, so its length is not limited. "007" passes; "" and
    // "000" do not.
    const bool digits = !id.empty() && id.find_first_not_of("0123456789") == std::string::npos;
    if (digits && id.find_first_not_of('0') != std::string::npos) return {};
    return base::Status::Error(
        base::Format("Value %q is not an id: a positive decimal number", {id}));
  };
}

SplittingImporter ImportServiceObject(std::string form, std::vector<ImportPart> parents) {
  SplittingImporter importer;
  // `parents` is copied into both closures, as import and join each need it after this function
  // has returned.
  importer.import = [form = std::move(form), parents](framework::ResourceData& data,
                                                      const std::any&) -> base::Status {
    // Every piece but the service is an id; ParseImportId skips the
    // positions a shorter form does not have.
    base::Result<std::vector<std::string>> pieces = ParseImportId(data.Id(), form, {1, 2});
    if (!pieces.ok()) return pieces.status();
    data.SetString("service_name", (*pieces)[0]);
    for (size_t i = 0; i < parents.size(); ++i) {
      // Piece 0 is the service, hence the offset: in "lb-1/7/3" the parent at index 0 takes "7",
      // and "3" is left for the id.
      const std::string& piece = (*pieces)[i + 1];
      if (parents[i].integer) {
        const int64_t number = std::stoll(piece);  // digits only, at most 18
        // Ids are held as int32_t in the records, so 2147483647 is the largest accepted and
        // 2147483648 is reported as too large.
        if (number > std::numeric_limits<int32_t>::max()) {
          return base::Status::Error(base::Format("Import Id %q is not %s formatted: %q is too large",
                                                  {data.Id(), form, piece}));
        }
        data.SetInt(parents[i].attribute, number);
      } else {
        data.SetString(parents[i].attribute, piece);
      }
    }
    // Set last, because until here data.Id() holds the whole import text, which the error above
    // quotes.
    data.SetId(pieces->back());
    return {};
  };
  // The reverse of import: service "lb-1", farm 7 and id 3 give "lb-1/7/3". The order of `parents`
  // must be the same in both directions.
  importer.join = [parents](const framework::Value& state) {
    std::string id = StateText(state, "service_name") + "/";
    for (const ImportPart& parent : parents) id += StateText(state, parent.attribute) + "/";
    return id + StateText(state, "id");
  };
  return importer;
}

framework::SchemaMap ServiceListConfig(framework::SchemaMap more) {
  // Assigned after the caller's entries, so an entry of the same name in `more` is replaced.
  more["service_name"] = framework::Attribute::String().Required().Description(
      "The internal name of the load-balancer service.");
  return more;
}

base::Status ListServiceObjects(const framework::ResourceData& config, framework::ListResults& results,
                                const std::any& meta, const ServiceObjectListing& listing) {
  const std::optional<ImportPart>& parent = listing.parent;
  std::string parent_text;
  if (parent) {
    // The text form serves the path; `fill` below goes back to the integer so that the attribute
    // keeps its declared type.
    parent_text = parent->integer ? std::to_string(config.GetInt(parent->attribute))
                                  : config.GetString(parent->attribute);
  }
  const std::string path = parent ? ServicePath(config, listing.suffix, {parent_text})
                                  : ServicePath(config, listing.suffix);
  return ListByIds(results, meta,
                   {.path = path,
                    .fill = [&](framework::ResourceData& object) {
                      // The read builds the object's path from these attributes, so they have to
                      // be in place before it runs.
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

namespace service_object_detail {

namespace {

std::string ParentText(const framework::ResourceData& data, const ImportPart& parent) {
  return parent.integer ? std::to_string(data.GetInt(parent.attribute))
                        : data.GetString(parent.attribute);
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  // The cast matters: std::toupper is undefined for negative values, which a plain char can hold.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

}  // namespace

std::string CollectionPath(const framework::ResourceData& data, std::string_view collection,
                           const std::optional<ImportPart>& parent) {
  if (!parent) return ServicePath(data, collection);
  return ServicePath(data, collection, {ParentText(data, *parent)});
}

std::string ObjectPath(const framework::ResourceData& data, std::string_view collection,
                       const std::optional<ImportPart>& parent) {
  // The object's id takes a %s added after the collection's own, so the parent comes first:
  // "/tcp/farm/%s/server" with farm 7 and id 3 ends in "/tcp/farm/7/server/3".
  const std::string object = std::string(collection) + "/%s";
  if (!parent) return ServicePath(data, object, {data.Id()});
  return ServicePath(data, object, {ParentText(data, *parent), data.Id()});
}

std::string ObjectTitle(const framework::ResourceData& data, std::string_view title,
                        const std::optional<ImportPart>& parent) {
  // Uses the current id, so the title must be made before a 404 clears it; Read does so when it
  // fills in the request.
  std::string text = std::string(title) + " " + data.Id();
  if (parent) text += base::Format(" of %s %s", {parent->noun, ParentText(data, *parent)});
  return text + " of service " + data.GetString("service_name");
}

SplittingImporter Importer(std::string_view noun, const std::optional<ImportPart>& parent) {
  if (!parent) return ImportServiceObject("SERVICE/" + Upper(noun));
  // The parent's `noun` must be set here, although ImportPart defaults it to null: Upper cannot
  // take a null pointer.
  return ImportServiceObject("SERVICE/" + Upper(parent->noun) + "/" + Upper(noun), {*parent});
}

framework::Identity IdentityOf(const std::optional<ImportPart>& parent) {
  if (!parent) return framework::Identity::Of({"service_name", "id"});
  // The parent belongs to the identity because the object's path cannot be rebuilt without it.
  return framework::Identity::Of({"service_name", parent->attribute, "id"});
}

}  // namespace service_object_detail

}  // namespace zelt
