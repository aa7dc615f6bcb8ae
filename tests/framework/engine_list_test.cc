// Listings through the engine: results, the type's read reused for whole
// objects, the limit, the host going away and errors in the stream.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "framework/engine.h"

namespace framework {
namespace {

using ::testing::HasSubstr;

// Serves as create, update and delete of the listed type; the tests here only list and validate,
// so it has nothing to do.
base::Status Ok(ResourceData&, const std::any&) { return base::Status(); }

// Backs the fake provider with settings that a test fills in and counters that it checks
// afterwards. The callbacks hold a plain pointer to it, so it has to outlive the engine; the tests
// declare it first for that reason.
struct Api {
  std::vector<std::string> ids;            // what a listing finds
  std::atomic<int> reads{0};               // reads of single objects
  std::atomic<int> added{0};               // results the callback offered
  std::string gone;                        // an id whose read finds nothing
  std::string failing;                     // an id whose read fails
  std::string misspelt;                    // an id the listing sets a wrong key of
};

// Builds one type, rec, that can be both read and listed. The list callback offers objects, and
// the engine calls the type's read on them when it needs more than the listing gave.
ProviderDefinition Listed(Api* api) {
  ResourceType t;
  t.schema = {{"zone", Attribute::String().Required()}, {"target", Attribute::String().Optional()}};
  t.create = t.update = t.delete_ = Ok;
  t.read = [api](ResourceData& d, const std::any&) {
    // Counted before the branches, so reads that fail or find nothing count too: with "2" failing,
    // the test expects 2 reads.
    ++api->reads;
    if (d.Id() == api->failing) return base::Status::Error("API said 500");
    if (d.Id() == api->gone) {
      // Resetting the id while returning success reports that the object no longer exists. The
      // listing then skips it without an error: with "2" gone, records 1 and 3 still come out
      // after 3 reads.
      d.SetId("");
      return base::Status();
    }
    d.SetString("zone", "example.org");
    d.SetString("target", "target-" + d.Id());
    return base::Status();
  };
  // A result can go out unread only if the listing already set both of these; otherwise the engine
  // has to read the object to complete its identity.
  t.identity = Identity::Of({"zone", "id"});
  ListResourceType list;
  list.schema = {{"zone", Attribute::String().Optional().Default(Value::String("example.org"))},
                 {"only_ids", Attribute::Bool().Optional()}};
  // Offers one object per id, in order, and stops as soon as Add refuses one. A status returned
  // from here ends the stream as an error event, after the results already sent.
  list.list = [api](const ResourceData& config, ListResults& results, const std::any&) -> base::Status {
    for (const auto& id : api->ids) {
      ResourceData object = results.NewObject();
      object.SetId(id);
      // Without the zone the identity is incomplete: the read has to run.
      if (!config.GetBool("only_ids")) object.SetString("zone", config.GetString("zone"));
      // The key is undeclared on purpose. Setting it returns nothing to check here; the error
      // comes out in the stream when the object is offered, in place of its result.
      if (id == api->misspelt) object.SetString("tagret", "x");
      // Counted before Add, so the offer at which the engine says stop is included.
      ++api->added;
      // False means that no more results are wanted, whether because of an error, the limit or the
      // host. Returning success here keeps the broken.org error below from being reached.
      if (!results.Add(std::move(object), "record " + id)) return base::Status();
    }
    if (config.GetString("zone") == "broken.org") return base::Status::Error("listing failed midway");
    return base::Status();
  };
  // Both maps use the name rec, which is how the listing finds the read and the identity of the
  // resource type.
  return ProviderDefinition{.resources = {{"rec", t}}, .list_resources = {{"rec", list}}};
}

Value Config(const std::string& zone, bool only_ids = false) {
  return Value::Object({{"zone", Value::String(zone)}, {"only_ids", Value::Bool(only_ids)}});
}

struct Collected {
  std::vector<ListEvent> events;
  // Flattens the events into one string so a test can compare results, errors and their order at
  // once. A non-null identity marks a result, and " +object" is added if the whole object came
  // along.
  std::string Text() const {
    std::string out;
    for (const auto& e : events) {
      if (!e.identity.is_null()) out += e.display_name + (e.object.is_null() ? "" : " +object") + "; ";
      for (const auto& d : e.diagnostics) {
        out += (d.severity == Diagnostic::Severity::kError ? "error: " : "warning: ") + d.summary + "; ";
      }
    }
    return out;
  }
};

// Stores the event first and then says whether to go on, so the refused event is kept as well:
// with accept at 3, the third event is stored and answered with false. The second member, the
// cancelled check, stays empty.
ListSink CollectInto(Collected* out, int accept = 1000) {
  return ListSink{[out, accept](ListEvent e) {
                    out->events.push_back(std::move(e));
                    return static_cast<int>(out->events.size()) < accept;
                  },
                  {}};
}

TEST(ListTest, SendsResultsReadingOnlyWhenItMust) {
  // Reads are expected only where whole objects are wanted or the listing left the identity
  // incomplete. So three plain results cost 0 reads, and the same three cost 3 with include_object
  // or only_ids.
  const struct {
    const char* what;
    Value config;
    bool include_object;
    int64_t limit;
    std::string gone, failing, misspelt;
    std::string want;
    int want_reads;
  } cases[] = {
      {"identity from the listing", Config("example.org"), false, 100, "", "", "", "record 1; record 2; record 3; ", 0},
      {"whole objects read", Config("example.org"), true, 100, "", "", "", "record 1 +object; record 2 +object; "
                                                                        "record 3 +object; ", 3},
      {"an incomplete identity is read", Config("example.org", true), false, 100, "", "", "", "record 1; record 2; "
                                                                                        "record 3; ", 3},
      {"limit", Config("example.org"), true, 2, "", "", "", "record 1 +object; record 2 +object; ", 2},
      {"no results wanted", Config("example.org"), true, 0, "", "", "", "", 0},
      {"gone before its read", Config("example.org"), true, 100, "2", "", "", "record 1 +object; record 3 +object; ",
       3},
      {"a failed read ends the listing", Config("example.org"), true, 100, "", "2", "",
       "record 1 +object; error: API said 500; ", 2},
      {"a misspelt key ends the listing", Config("example.org"), false, 100, "", "", "2",
       "record 1; error: listed object \"2\": setting undeclared attribute \"tagret\"; ", 0},
      {"an error after results", Config("broken.org"), false, 100, "", "", "",
       "record 1; record 2; record 3; error: listing failed midway; ", 0},
  };
  for (const auto& c : cases) {
    Api api;
    api.ids = {"1", "2", "3"};
    api.gone = c.gone;
    api.failing = c.failing;
    api.misspelt = c.misspelt;
    Engine engine(Listed(&api), std::any());
    Collected got;
    engine.ListResource("rec", c.config, c.include_object, c.limit, CollectInto(&got));
    EXPECT_EQ(got.Text(), c.want) << c.what;
    EXPECT_EQ(api.reads.load(), c.want_reads) << c.what;
  }
}

TEST(ListTest, ResultsCarryIdentityAndState) {
  Api api;
  api.ids = {"9"};
  Engine engine(Listed(&api), std::any());
  Collected got;
  // Both settings are null, as in a configuration that sets neither. Because whole objects are
  // asked for, the read runs and fills in target from the id, giving target-9.
  engine.ListResource("rec", Value::Object({{"zone", Value()}, {"only_ids", Value()}}), true, 10, CollectInto(&got));
  ASSERT_EQ(got.events.size(), 1u);
  EXPECT_EQ(got.events[0].identity,
            Value::Object({{"id", Value::String("9")}, {"zone", Value::String("example.org")}}));
  EXPECT_EQ(got.events[0].object.field("target"), Value::String("target-9"));
  EXPECT_EQ(got.events[0].display_name, "record 9");
}

TEST(ListTest, StopsWhenTheHostGoesAway) {
  Api api;
  // Far more ids than either half lets through, so a listing that failed to stop would show up in
  // the added counter.
  for (int i = 0; i < 50; ++i) api.ids.push_back(std::to_string(i + 1));
  {
    Engine engine(Listed(&api), std::any());
    Collected got;
    // The stream breaks at the third result: no further result is made.
    engine.ListResource("rec", Config("broken.org"), false, 100, CollectInto(&got, 3));
    // The broken.org failure would add an event of its own, but only after all ids were offered,
    // so a count of 3 also shows that the callback left early.
    EXPECT_EQ(got.events.size(), 3u);
    EXPECT_EQ(api.added.load(), 3);
  }
  // Both halves share this Api, so the first half's count has to be cleared.
  api.added = 0;
  Engine engine(Listed(&api), std::any());
  Collected got;
  bool cancelled = false;
  ListSink sink = CollectInto(&got);
  sink.cancelled = [&] { return cancelled; };
  // Copied before send is replaced; a wrapper that called sink.send would call itself.
  auto send = sink.send;
  sink.send = [&](ListEvent e) {
    cancelled = true;  // the host cancels once the first result is in
    return send(std::move(e));
  };
  engine.ListResource("rec", Config("broken.org"), false, 100, std::move(sink));
  // The wrapped send still answers true, since 1 is below 1000, so it is the cancelled check alone
  // that ends this listing.
  EXPECT_EQ(got.Text(), "record 1; ");
  EXPECT_EQ(api.added.load(), 1);
}

TEST(ListTest, ConfigurationIsValidatedAndRequired) {
  Api api;
  ProviderDefinition p = Listed(&api);
  // Replaces the whole attribute, default included, so a null zone has nothing to fall back on.
  p.list_resources["rec"].schema["zone"] = Attribute::String().Required();
  Engine engine(p, std::any());
  EXPECT_THAT(engine.ValidateListResourceConfig("rec", Value::Object({{"zone", Value()}, {"only_ids", Value()}}))
                  .front()
                  .summary,
              HasSubstr("\"zone\": required field is not set"));
  Collected got;
  // An unknown type is reported through the sink as an error event, the same way as a failure in
  // the middle of a listing.
  engine.ListResource("nope", Config("x"), false, 10, CollectInto(&got));
  EXPECT_EQ(got.Text(), "error: unknown list resource type \"nope\"; ");
}

}  // namespace
}  // namespace framework
