/*
 * Supports tests that drive provider types against a simulator process shared by a suite. Setup
 * starts the process and wraps a client for it in the provider value; tests then reset fixtures,
 * add faults, run types or listings, and compare the journal with the calls they expect. Calls
 * made through Api() are noted by journal number so that Calls() can leave them out. A
 * table-driven check runs a type's refresh against failing reads and tells dropped objects from
 * kept ones.
 */
#include "sim_test_support.h"

#include <string>
#include <utility>

#include "apiclient/zelt.h"
#include "framework/engine.h"
#include "framework/testing/json_value.h"
#include "base/text.h"
#include "zelt/config.h"
#include "zelt/provider.h"

namespace zelt::testing {

// Static because the suite's setup and teardown are static and gtest makes a new fixture object
// for each test.
std::unique_ptr<zeltsim::testing::SimProcess> SimTest::sim_;
std::any SimTest::meta_;
std::set<int64_t> SimTest::foreign_calls_;

namespace {

Json Account() {
  const zeltsim::testing::Credentials creds = zeltsim::testing::BaseCredentials();
  return Json::array({{{"applicationKey", creds.application_key},
                       {"applicationSecret", creds.application_secret},
                       {"consumerKey", creds.consumer_key}}});
}

}  // namespace

void SimTest::SetUpTestSuite() {
  sim_ = zeltsim::testing::SimProcess::Start(Json{{"accounts", Account()}});
  // Stops setup here on failure, before the process pointer is used for its URL.
  ASSERT_NE(sim_, nullptr);
  const zeltsim::testing::Credentials creds = zeltsim::testing::BaseCredentials();
  // A root URL instead of an endpoint name: the simulator, without TLS.
  auto client = apiclient::NewClient(sim_->url() + "/1.0", creds.application_key,
                                     creds.application_secret, creds.consumer_key);
  ASSERT_TRUE(client.ok()) << client.status().message();
  auto config = std::make_shared<Config>();
  config->Endpoint = "zelt-eu";
  config->ZELTClient = std::move(*client);
  // The any holds a pointer to const Config, and any_cast matches exact types, so a cast to a
  // pointer to non-const Config would fail.
  meta_ = std::shared_ptr<const Config>(std::move(config));
}

framework::ResourceType SimTest::Resource(const std::string& name) {
  // Returned by value, so the caller's type is a separate object from the entry in the provider's
  // table.
  return Provider().resources.at(name);
}

std::vector<std::string> SimTest::List(const std::string& type, const Json& config, int64_t limit,
                                       bool include_resource, std::vector<Json>* objects) {
  const framework::ProviderDefinition provider = Provider();
  // The config is converted against the list type's own schema. A failed conversion comes back as
  // a single "bad config: ..." line, so a test comparing the list shows the reason instead of
  // crashing on a missing value.
  base::Result<framework::Value> value =
      framework::ObjectFromJson(provider.list_resources.at(type).schema, config);
  if (!value.ok()) return {"bad config: " + value.status().message()};
  framework::Engine engine(provider, Meta());
  std::vector<std::string> events;
  engine.ListResource(type, *value, include_resource, limit,
                      {[&](framework::ListEvent event) {
                         // An event without an identity adds no object line, only its diagnostics.
                         // An event with both puts the object line first, then one line per
                         // diagnostic.
                         if (!event.identity.is_null()) {
                           events.push_back(event.display_name + " " +
                                            framework::JsonFromValue(event.identity).dump() +
                                            (event.object.is_null() ? "" : " +object"));
                           // States are appended without clearing the vector first, so a vector
                           // reused over two listings holds the objects of both.
                           if (objects && !event.object.is_null()) {
                             objects->push_back(framework::JsonFromValue(event.object));
                           }
                         }
                         for (const auto& d : event.diagnostics) {
                           events.push_back(
                               (d.severity == framework::Diagnostic::Severity::kError ? "error: " : "warning: ") +
                               d.summary);
                         }
                         return true;
                       },
                       {}});
  return events;
}

framework::DataSourceType SimTest::DataSource(const std::string& name) {
  return Provider().data_sources.at(name);
}

void SimTest::TearDownTestSuite() {
  // Drops the suite's hold on the client before stopping the process it calls.
  meta_.reset();
  sim_.reset();
}

void SimTest::Reset(const Json& fixtures) {
  // The copy is needed because the caller's fixtures are const; "accounts" is then set over
  // whatever they held, so the client's keys keep working.
  Json all = fixtures;
  all["accounts"] = Account();
  auto reply = sim_->Control("POST", "/_sim/reset", all.dump());
  ASSERT_EQ(reply.status, 200) << reply.body;
  // The noted numbers belong to the old journal; one left behind would hide a new call that got
  // the same number. A failed reset returns above and leaves them.
  foreign_calls_.clear();
}

void SimTest::ClearJournal() {
  auto reply = sim_->Control("DELETE", "/_sim/journal");
  ASSERT_EQ(reply.status, 200) << reply.body;
}

void SimTest::AddFault(const Json& rule) {
  auto reply = sim_->Control("POST", "/_sim/faults", rule.dump());
  ASSERT_EQ(reply.status, 200) << reply.body;
}

std::any SimTest::Meta() { return meta_; }

std::vector<std::string> SimTest::Calls(std::string_view prefix) {
  std::vector<std::string> calls;
  for (const Json& entry : sim_->Control("GET", "/_sim/journal").json()) {
    // Skips calls the test itself made through Api(), so the result shows what the types sent. For
    // example, method PUT, path /a, query x=1 and body {} become "PUT /a?x=1 {}".
    if (foreign_calls_.count(entry.value("seq", int64_t{-1})) != 0) continue;
    const std::string path = entry.value("path", "");
    if (path.rfind(prefix, 0) != 0) continue;
    std::string line = entry.value("method", "") + " " + path;
    const std::string query = entry.value("query", "");
    if (!query.empty()) line += "?" + query;
    const std::string body = entry.value("body", "");
    if (!body.empty()) line += " " + body;
    calls.push_back(std::move(line));
  }
  return calls;
}

std::vector<std::string> SimTest::BodiesOf(const std::string& method, const std::string& path) {
  std::vector<std::string> bodies;
  for (const Json& entry : sim_->Control("GET", "/_sim/journal").json()) {
    // The path must match whole and without its query. A call without a body adds an empty string,
    // so the result's size is the number of matching calls. Unlike Calls(), this does not leave
    // out calls made through Api().
    if (entry.value("method", "") == method && entry.value("path", "") == path) {
      bodies.push_back(entry.value("body", ""));
    }
  }
  return bodies;
}

zeltsim::testing::HttpReply SimTest::Api(const std::string& method, const std::string& path,
                                         const std::string& body) {
  auto reply = sim_->Api(zeltsim::testing::BaseCredentials(), method, path, body);
  // Takes the journal's last entry to be the call just made, so no other API call may come between
  // the two requests, or the wrong one would be hidden from Calls().
  const Json journal = sim_->Control("GET", "/_sim/journal").json();
  if (!journal.empty()) foreign_calls_.insert(journal.back().value("seq", int64_t{-1}));
  return reply;
}

std::vector<SimTest::ReadFault> SimTest::CommonReadFaults(const std::string& calling, bool quoted) {
  // These texts repeat the status and message of the rules below, so a change to one needs the
  // same change to the other. With `calling` "reading {path}: " and no quoting, the server error
  // row expects "reading {path}: Error 500: "boom"". The cut connection row expects just
  // `calling`, with no wording for the transport's error.
  const std::string boom = "Error 500: \"boom\"";
  const std::string refused = "Error 403: \"no\"";
  return {
      {"deleted outside", {{"kind", "status"}, {"status", 404}, {"message", "gone"}}, std::nullopt},
      {"server error", {{"kind", "status"}, {"status", 500}, {"message", "boom"}},
       calling + (quoted ? base::Quote(boom) : boom)},
      {"credential refused", {{"kind", "status"}, {"status", 403}, {"message", "no"}},
       calling + (quoted ? base::Quote(refused) : refused)},
      {"connection cut", {{"kind", "drop_before"}}, calling},
  };
}

void SimTest::ExpectReadFaults(const ReadTarget& target, const std::vector<ReadFault>& rows) {
  for (const ReadFault& row : rows) {
    SCOPED_TRACE(row.name);
    // The object is made before the fault is added: `recorded` may reset the simulator, which
    // clears faults, and reads during creation would otherwise meet the fault. The path also
    // depends on the recorded state.
    std::unique_ptr<framework::Fixture> f = target.recorded();
    const Json stored = f->state();
    Json fault = row.fault;
    fault["method"] = "GET";
    fault["path"] = target.path(stored);
    AddFault(fault);
    auto refreshed = f->Refresh();
    if (!row.error) {
      EXPECT_TRUE(refreshed.ok()) << refreshed.error();
      EXPECT_TRUE(f->state().is_null());
      EXPECT_TRUE(f->Logged("[WARN] ZELT " + target.removed(stored) +
                            " no longer exists: removed from the state"));
    } else {
      std::string error = *row.error;
      // Fills the marks in place: "calling {path}:" with path "/a/1" becomes "calling /a/1:". The
      // search resumes after the inserted value, so a value that contains its own mark cannot loop
      // forever. The state must be an object whose "id", if present, is a string; a missing id
      // gives an empty text.
      for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{path}", fault["path"]},
                                        {"{id}", stored.value("id", "")}}) {
        for (size_t at = error.find(mark); at != std::string::npos;
             at = error.find(mark, at + value.size())) {
          error.replace(at, mark.size(), value);
        }
      }
      EXPECT_FALSE(refreshed.ok());
      // Compares just the start, as long as the expected text; an error shorter than that is
      // compared whole and fails.
      EXPECT_EQ(refreshed.error().substr(0, error.size()), error) << refreshed.error();
      EXPECT_EQ(f->state(), stored);
    }
  }
}

}  // namespace zelt::testing
