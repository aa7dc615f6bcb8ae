// How the engine runs callbacks and what it records afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "framework/engine.h"
#include "framework/retry.h"
#include "framework/state_waiter.h"
#include "framework/testing/fixture.h"

namespace framework {
namespace {

using nlohmann::json;

base::Status Ok(ResourceData&, const std::any&) { return base::Status(); }

// A type whose callbacks the test supplies; the others succeed silently.
ResourceType TypeWith(CrudFunc create, CrudFunc read = Ok, CrudFunc update = Ok) {
  ResourceType t;
  // size is ForceNew, so changing it replaces the object, while a new name is updated in place.
  // status is computed: its value comes from the callbacks alone.
  t.schema = {
      {"name", Attribute::String().Required()},
      {"size", Attribute::Int().Optional().ForceNew()},
      {"status", Attribute::String().Computed()},
  };
  t.create = std::move(create);
  t.read = std::move(read);
  t.update = std::move(update);
  t.delete_ = Ok;
  return t;
}

const json kConfig = {{"name", "n1"}, {"size", 1}};

TEST(LifecycleTest, WhatACreateRecords) {
  // The rows hold the engine to three rules. An object is recorded if an id that names one was set
  // at some point, even when the create fails. Errors are reported next to that state. Partial
  // mode limits what a failed create records to the id and the attributes marked applied.
  const struct {
    const char* what;
    CrudFunc create;
    json want_state;
    std::string want_error;
  } cases[] = {
      {"success; a computed value left unset becomes null",
       [](ResourceData& d, const std::any&) {
         // status is computed and never set here, so it has to be settled as null; a state may
         // hold no unknown values after apply.
         d.SetId("42");
         return base::Status();
       },
       {{"id", "42"}, {"name", "n1"}, {"size", 1}, {"status", nullptr}},
       ""},
      {"failure before the id", [](ResourceData&, const std::any&) { return base::Status::Error("boom"); }, nullptr,
       "boom"},
      {"failure after the id keeps the object and what was set",
       [](ResourceData& d, const std::any&) {
         // Once an id is set the object exists, so the error does not discard it: name and size
         // are recorded as planned, next to the status set before the failure. Without a record
         // nothing would manage the object any more.
         d.SetId("42");
         d.SetString("status", "half");
         return base::Status::Error("boom");
       },
       {{"id", "42"}, {"name", "n1"}, {"size", 1}, {"status", "half"}},
       "boom"},
      {"failure in partial mode keeps only the id",
       [](ResourceData& d, const std::any&) {
         // Partial mode falls back to the prior state, and a create has none, so all but the id
         // becomes null, even the status that was set.
         d.Partial(true);
         d.SetId("42");
         d.SetString("status", "half");
         return base::Status::Error("boom");
       },
       {{"id", "42"}, {"name", nullptr}, {"size", nullptr}, {"status", nullptr}},
       "boom"},
      {"failure in partial mode keeps the id and what was marked applied",
       [](ResourceData& d, const std::any&) {
         d.Partial(true);
         d.SetId("42");
         d.SetString("status", "half");
         // Marking status as applied lets "half" through partial mode; name and size stay null
         // since they are not marked.
         d.MarkApplied({"status"});
         return base::Status::Error("boom");
       },
       {{"id", "42"}, {"name", nullptr}, {"size", nullptr}, {"status", "half"}},
       "boom"},
      {"no id and no error", Ok, nullptr, "test_resource: create returned no id and no error"},
      {"the id \"0\" names no object",
       [](ResourceData& d, const std::any&) {
         d.SetId("0");
         return base::Status();
       },
       nullptr, "test_resource: create returned no id (\"0\") and no error"},
      {"a negative number names no object either",
       [](ResourceData& d, const std::any&) {
         d.SetId("-1");
         return base::Status();
       },
       nullptr, "test_resource: create returned no id (\"-1\") and no error"},
      {"the id \"0\" and an error record nothing",
       [](ResourceData& d, const std::any&) {
         // The callback gives an error of its own, so no second one about the id is added.
         d.SetId("0");
         return base::Status::Error("boom");
       },
       nullptr, "boom"},
      {"a read-back that clears the id keeps the object it made",
       [](ResourceData& d, const std::any&) {
         d.SetId("42");
         d.SetString("status", "half");
         // The engine keeps the last id that named an object: "42" is recorded although the data
         // ends without an id, so the object is not lost. The callback reports success, so the
         // engine has to supply the error.
         d.SetId("");  // the read-back found nothing
         return base::Status();
       },
       {{"id", "42"}, {"name", "n1"}, {"size", 1}, {"status", "half"}},
       "test_resource: object \"42\" was created but could not be read back"},
      {"so does one that clears it and fails",
       [](ResourceData& d, const std::any&) {
         d.SetId("42");
         d.SetId("");
         return base::Status::Error("read failed");
       },
       {{"id", "42"}, {"name", "n1"}, {"size", 1}, {"status", nullptr}},
       "read failed\ntest_resource: object \"42\" was created but could not be read back"},
      {"a misspelt key fails the call, naming the type and the key",
       [](ResourceData& d, const std::any&) {
         d.SetId("42");
         // A misspelt key does not stop the callback. The faults are gathered and reported
         // together in the order they happened: the argument is read before SetString runs, so
         // "nmae" precedes "stauts". The object is still recorded under its id.
         d.SetString("stauts", d.GetString("nmae"));
         d.MarkApplied({"sttaus"});
         return base::Status();
       },
       {{"id", "42"}, {"name", "n1"}, {"size", 1}, {"status", nullptr}},
       "test_resource: reading undeclared attribute \"nmae\"; setting undeclared attribute \"stauts\"; "
       "marking undeclared attribute \"sttaus\" as applied"},
      {"an exception is an error, not a crash",
       [](ResourceData&, const std::any&) -> base::Status { throw std::runtime_error("bad cast"); }, nullptr,
       "unexpected failure: bad cast"},
  };
  for (const auto& c : cases) {
    Fixture f(TypeWith(c.create));
    const FixtureResult r = f.Create(kConfig);
    EXPECT_EQ(r.error(), c.want_error) << c.what;
    EXPECT_EQ(r.state, c.want_state) << c.what;
  }
}

TEST(LifecycleTest, NewResourceFlagCoversTheWholeCreateOnly) {
  std::vector<std::string> seen;
  CrudFunc read = [&seen](ResourceData& d, const std::any&) {
    seen.push_back(std::string("read:") + (d.IsNewResource() ? "new" : "old"));
    return base::Status();
  };
  CrudFunc create = [&seen, read](ResourceData& d, const std::any& meta) {
    seen.push_back(std::string("create:") + (d.IsNewResource() ? "new" : "old"));
    d.SetId("1");
    return read(d, meta);  // the read a create runs itself
  };
  ResourceType t = TypeWith(create, read);
  t.import = ImportPassthrough();
  Fixture f(t);
  // The calls append to seen in this order: the create logs twice, for itself and for its
  // read-back; the refresh logs once; the import once, for the read that follows it. Only the
  // first two may say new.
  ASSERT_TRUE(f.Create(kConfig).ok());
  ASSERT_TRUE(f.Refresh().ok());
  ASSERT_TRUE(f.Import("1").ok());
  EXPECT_EQ(seen, (std::vector<std::string>{"create:new", "read:new", "read:old", "read:old"}));
}

TEST(LifecycleTest, WhatAReadRecords) {
  const json stored = {{"id", "7"}, {"name", "n1"}, {"size", 1}, {"status", "old"}};
  const struct {
    const char* what;
    CrudFunc read;
    json want_state;
  } cases[] = {
      {"refreshes values",
       [](ResourceData& d, const std::any&) { d.SetString("status", "new");
    return base::Status(); },
       {{"id", "7"}, {"name", "n1"}, {"size", 1}, {"status", "new"}}},
      {"a cleared id drops the object",
       [](ResourceData& d, const std::any&) {
         // An empty id says the object is gone. In contrast to a create, a read records that as
         // null, so that the next plan makes the object anew.
         d.SetId("");
         return base::Status();
       },
       nullptr},
      {"an error in partial mode keeps the stored values",
       [](ResourceData& d, const std::any&) {
         // With partial mode on, an error drops the "new" set here; without it, as in the next
         // row, the value is recorded despite the error.
         d.Partial(true);
         d.SetString("status", "new");
         return base::Status::Error("gone?");
       },
       {{"id", "7"}, {"name", "n1"}, {"size", 1}, {"status", "old"}}},
      {"an error otherwise answers what was set",
       [](ResourceData& d, const std::any&) {
         d.SetString("status", "new");
         return base::Status::Error("gone?");
       },
       {{"id", "7"}, {"name", "n1"}, {"size", 1}, {"status", "new"}}},
  };
  for (const auto& c : cases) {
    Fixture f(TypeWith(Ok, c.read));
    f.SetState(stored);
    const FixtureResult r = f.Refresh();
    EXPECT_EQ(r.state, c.want_state) << c.what;
  }
}

// An error text from outside (a 10 MB API message) reaches the host cut
// to a bounded size, between characters.
TEST(LifecycleTest, ErrorTextsAreBounded) {
  // Starts with a two-byte UTF-8 character, so its size is 10 * 1024 * 1024 + 2 = 10485762 bytes,
  // which the count of dropped bytes below has to reflect.
  const std::string huge = "\xC3\xA9" + std::string(10 * 1024 * 1024, 'x');
  Fixture f(TypeWith(Ok, [&](ResourceData&, const std::any&) { return base::Status::Error(huge); }));
  f.SetState({{"id", "7"}, {"name", "n1"}});
  const FixtureResult r = f.Refresh();
  ASSERT_EQ(r.diagnostics.size(), 1u);
  const std::string& summary = r.diagnostics[0].summary;
  // The 64 leave room for the note on the cut. With at most 8 digits in the count it takes 6 + 8 +
  // 12 = 26 bytes.
  EXPECT_LE(summary.size(), kMaxDiagnosticBytes + 64);
  EXPECT_EQ(summary.substr(0, 4), "\xC3\xA9xx");
  EXPECT_THAT(summary, ::testing::EndsWith(" [... " + std::to_string(huge.size() - kMaxDiagnosticBytes) +
                                          " more bytes]"));
}

// Whatever the API answered, a read never moves the state to another
// object: the next apply would create a second one and orphan the first.
TEST(LifecycleTest, AReadThatNamesAnotherIdKeepsTheStoredObject) {
  const json stored = {{"id", "7"}, {"name", "n1"}, {"size", 1}, {"status", "old"}};
  for (const char* other : {"0", "8", "-1", "a/b"}) {
    for (bool fails : {false, true}) {
      Fixture f(TypeWith(Ok, [&](ResourceData& d, const std::any&) {
        d.SetString("status", "new");
        d.SetId(other);
        return fails ? base::Status::Error("boom") : base::Status();
      }));
      f.SetState(stored);
      const FixtureResult r = f.Refresh();
      // The whole state stays as stored, including status: the "new" may belong to the other
      // object.
      EXPECT_EQ(r.state, stored) << other;
      EXPECT_THAT(r.error(), testing::HasSubstr(std::string("test_resource: the read of \"7\" came back naming \"") +
                                                    other + "\"; the state keeps \"7\""))
          << other;
    }
  }
}

TEST(LifecycleTest, UpdateReplaceAndDelete) {
  std::vector<std::string> calls;
  ResourceType t = TypeWith(
      [&calls](ResourceData& d, const std::any&) {
        calls.push_back("create " + d.GetString("name"));
        // The id follows the name, so that a replacement can be told from an update: an update
        // keeps the id "n1" under its new name.
        d.SetId(d.GetString("name"));
        return base::Status();
      },
      Ok,
      [&calls](ResourceData& d, const std::any&) {
        calls.push_back("update " + d.GetChange("name").first.as_string() + "->" + d.GetString("name"));
        // Partial mode matters only if the update fails. On success the new name is recorded in
        // full, as for n2; on failure the stored name stays.
        d.Partial(true);
        d.SetString("status", "updating");
        return d.GetString("name") == "fail" ? base::Status::Error("update failed") : base::Status();
      });
  int deletes = 0;
  t.delete_ = [&](ResourceData& d, const std::any&) {
    calls.push_back("delete " + d.Id());
    // The first delete belongs to the replacement and the second to the first Destroy; the third,
    // from the last Destroy, is the one that fails.
    return ++deletes > 2 ? base::Status::Error("still in use") : base::Status();
  };
  Fixture f(t);
  ASSERT_TRUE(f.Create(kConfig).ok());

  FixtureResult r = f.Update({{"name", "n2"}, {"size", 1}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r.replaced);
  EXPECT_EQ(r.state["id"], "n1");
  EXPECT_EQ(r.state["name"], "n2");

  r = f.Update({{"name", "fail"}, {"size", 1}});  // partial: stored values stay
  EXPECT_EQ(r.error(), "update failed");
  EXPECT_EQ(r.state["name"], "n2");
  EXPECT_EQ(r.state["id"], "n1");

  // size goes from 1 to 2 and is ForceNew: the object is deleted by its id "n1", although its name
  // is n2 by now, and n3 is created after that.
  r = f.Update({{"name", "n3"}, {"size", 2}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r.replaced);
  EXPECT_EQ(r.state["id"], "n3");

  EXPECT_TRUE(f.Update({{"name", "n3"}, {"size", 2}}).ok());  // nothing to do, no call

  ASSERT_TRUE(f.Destroy().ok());
  EXPECT_TRUE(f.state().is_null());
  ASSERT_TRUE(f.Create(kConfig).ok());
  r = f.Destroy();
  EXPECT_EQ(r.error(), "still in use");
  EXPECT_EQ(r.state["id"], "n1");  // a failed delete keeps the object
  // Hosts show a failed delete without its configuration block.
  ASSERT_EQ(r.diagnostics.size(), 1u);
  EXPECT_EQ(r.diagnostics[0].detail, "Deleting test_resource \"n1\" failed; it stays in the state.");

  EXPECT_EQ(calls, (std::vector<std::string>{"create n1", "update n1->n2", "update n2->fail", "delete n1",
                                             "create n3", "delete n3", "create n1", "delete n1"}));
}

// A fake API for updates: what it holds, and which of its calls fail.
struct FlakyApi {
  json object = {{"name", "n1"}, {"size", 1}, {"status", "v1"}};
  bool put_fails = false;
  bool read_fails = false;
};

// An update that sends name and status, marks them applied once the API
// took them, then reads back; either call may fail.
ResourceType UpdatedType(FlakyApi* api) {
  // Answers name and status but not size, so the recorded size depends on the outcome of the
  // update alone. A failing read returns before it sets anything.
  CrudFunc read = [api](ResourceData& d, const std::any&) {
    if (api->read_fails) return base::Status::Error("read: 500 Internal Server Error");
    d.SetString("name", api->object["name"]);
    d.SetString("status", api->object["status"]);
    return base::Status();
  };
  CrudFunc create = [read](ResourceData& d, const std::any& meta) {
    d.SetId("n1");
    return read(d, meta);
  };
  CrudFunc update = [api, read](ResourceData& d, const std::any& meta) {
    // The id is set before the call can fail, so it is recorded even when the API refuses the
    // change.
    if (d.GetString("name") == "renamed") d.SetId("n1-renamed");  // an update that moves the object
    if (api->put_fails) return base::Status::Error("put: 500 Internal Server Error");
    api->object["name"] = d.GetString("name");
    api->object["status"] = "v2";
    d.SetString("status", "v2");
    // Must come after the API took the values and before the read-back. Marked earlier, a refused
    // change would be recorded as done; marked later, a failed read-back would lose it. size is
    // left unmarked, which the third row below relies on.
    d.MarkApplied({"name", "status"});
    return read(d, meta);
  };
  ResourceType t = TypeWith(create, read, update);
  t.schema["size"] = Attribute::Int().Optional();  // in place, so a change is sent, not replaced
  return t;
}

TEST(LifecycleTest, AFailedUpdateRecordsThePriorStateBarWhatTheApiTook) {
  const json created = {{"id", "n1"}, {"name", "n1"}, {"size", 1}, {"status", "v1"}};
  // In the third row the configuration asks for n2 and size 2. The API takes the name, the
  // read-back fails, and only name and status were marked: the state gets n2 and v2 but keeps size
  // 1, so the next plan still has a change from 1 to 2. In the second row size was 1 all along, so
  // nothing is left to plan.
  const struct {
    const char* what;
    bool put_fails, read_fails;
    json config;
    json want_state;
    bool plans_again;  // the next plan still shows a change
  } cases[] = {
      {"the API refused the change", true, false, {{"name", "n2"}, {"size", 2}}, created, true},
      {"the API took it and the read-back failed", false, true, {{"name", "n2"}, {"size", 1}},
       {{"id", "n1"}, {"name", "n2"}, {"size", 1}, {"status", "v2"}}, false},
      {"only what was marked applied is recorded", false, true, {{"name", "n2"}, {"size", 2}},
       {{"id", "n1"}, {"name", "n2"}, {"size", 1}, {"status", "v2"}}, true},
      {"the id as the update left it", true, false, {{"name", "renamed"}, {"size", 1}},
       {{"id", "n1-renamed"}, {"name", "n1"}, {"size", 1}, {"status", "v1"}}, true},
  };
  for (const auto& c : cases) {
    // Declared before the fixture, whose callbacks hold a pointer to it, and made new for each
    // row.
    FlakyApi api;
    Fixture f(UpdatedType(&api));
    ASSERT_TRUE(f.Create(kConfig).ok());
    ASSERT_EQ(f.state(), created);
    // Set only now, as the create reads back through the same API and would fail with read_fails.
    api.put_fails = c.put_fails;
    api.read_fails = c.read_fails;
    const FixtureResult failed = f.Update(c.config);
    EXPECT_FALSE(failed.ok()) << c.what;
    EXPECT_EQ(failed.state, c.want_state) << c.what;

    const FixtureResult again = f.Plan(c.config);
    ASSERT_TRUE(again.ok()) << c.what << ": " << again.error();
    EXPECT_EQ(again.planned != f.state(), c.plans_again) << c.what << ": " << again.planned;

    // Once the API answers again, the retry lands and nothing is left to do.
    api.put_fails = api.read_fails = false;
    const FixtureResult retried = f.Update(c.config);
    ASSERT_TRUE(retried.ok()) << c.what << ": " << retried.error();
    EXPECT_EQ(f.Plan(c.config).planned, f.state()) << c.what;
  }
}

TEST(LifecycleTest, Import) {
  ResourceType plain = TypeWith(Ok);
  Fixture without(plain);
  EXPECT_EQ(without.Import("x").error(), "resource test_resource doesn't support import");

  ResourceType t = TypeWith(Ok, [](ResourceData& d, const std::any&) {
    d.SetString("status", "read " + d.Id());
    return base::Status();
  });
  // Splits at the first dot only: "4213.example.org" gives the id "4213" and the name
  // "example.org". Without a dot, as in "4213", the import is refused.
  t.import = [](ResourceData& d, const std::any&) {
    const std::string id = d.Id();
    const size_t dot = id.find('.');
    if (dot == std::string::npos) return base::Status::Error("Import Id is not ID.name formatted");
    d.SetId(id.substr(0, dot));
    d.SetString("name", id.substr(dot + 1));
    return base::Status();
  };
  Fixture f(t);
  EXPECT_EQ(f.Import("4213").error(), "Import Id is not ID.name formatted");
  const FixtureResult r = f.Import("4213.example.org");
  ASSERT_TRUE(r.ok()) << r.error();
  // The status shows that the read ran after the import and saw the id as the import had changed
  // it. size is null because neither of them set it.
  EXPECT_EQ(r.state, (json{{"id", "4213"}, {"name", "example.org"}, {"size", nullptr}, {"status", "read 4213"}}));

  t.import = ImportPassthrough();
  Fixture passthrough(t);
  EXPECT_EQ(passthrough.Import("abc").state["status"], "read abc");
}

TEST(LifecycleTest, DataSourceReadsStartFromTheConfiguration) {
  DataSourceType d;
  d.schema = {{"name", Attribute::String().Required()}, {"found", Attribute::String().Computed()}};
  d.deprecation_message = "Use another data source";
  d.read = [](ResourceData& data, const std::any& meta) {
    if (data.GetString("name") == "fail") return base::Status::Error("no such thing");
    // Only this name sets an id. For a read that sets none the engine fills in "-", as the first
    // expectation below shows.
    if (data.GetString("name") == "keyed") data.SetId("k1");
    data.SetString("found", data.GetString("name") + "@" + std::any_cast<std::string>(meta));
    return base::Status();
  };
  // any_cast throws unless the stored type matches exactly, so the meta has to be a std::string
  // and not a string literal.
  Fixture f(d, std::string("meta"));
  FixtureResult r = f.Read({{"name", "x"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.state, (json{{"id", "-"}, {"name", "x"}, {"found", "x@meta"}}));
  EXPECT_EQ(r.warnings(), std::vector<std::string>{"Use another data source"});
  EXPECT_EQ(f.Read({{"name", "keyed"}}).state["id"], "k1");
  r = f.Read({{"name", "fail"}});
  EXPECT_EQ(r.error(), "no such thing");
  EXPECT_TRUE(r.state.is_null());
}

// The host runs callbacks of different objects at once; the engine, the log
// and the waiters must hold up under that (run under the thread sanitizer).
TEST(LifecycleTest, ConcurrentCallsOnOneEngine) {
  std::atomic<int> next_id{0};
  ResourceType t = TypeWith([&next_id](ResourceData& d, const std::any& meta) {
    // The target is reached on the first refresh and the retry succeeds on its first attempt, so
    // the minutes are only upper bounds.
    StateWait wait;
    wait.target = {"ready"};
    wait.timeout = std::chrono::minutes(1);
    wait.refresh = [] { return RefreshResult::Found(1, "ready"); };
    if (auto w = WaitForState(wait); !w.ok()) return w.status();
    base::Status s = Retry(std::chrono::minutes(1), [] { return Attempt::Success(); });
    if (!s.ok()) return s;
    d.SetId(std::any_cast<std::string>(meta) + std::to_string(++next_id));
    d.SetString("status", "up");
    return base::Status();
  });
  Engine engine(ProviderDefinition{.resources = {{"t", t}}}, std::string("obj-"));
  const Value config = Value::Object({{"name", Value::String("n")}, {"size", Value::Int(1)}});
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // 8 threads with 20 rounds each make 160 creates, and as many ids.
  for (int i = 0; i < 8; ++i) {
    // Captures locals by reference, which holds only because the threads are joined before these
    // go out of scope.
    threads.emplace_back([&] {
      for (int k = 0; k < 20; ++k) {
        const auto plan = engine.PlanResourceChange("t", Value(), config, config, "");
        const auto applied = engine.ApplyResourceChange("t", Value(), plan.planned_state, config, "");
        const auto read = engine.ReadResource("t", applied.new_state, "");
        if (HasErrors(applied.diagnostics) || read.new_state.field("status").as_string() != "up") ++failures;
      }
    });
  }
  // Destroying a thread that was not joined ends the process, and the counters are final only
  // after this.
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(next_id.load(), 160);
}

TEST(LifecycleTest, UnknownTypesAreErrors) {
  Engine engine(ProviderDefinition{});
  // at(0) throws when there is no diagnostic, so an empty answer fails the test instead of being
  // read out of bounds.
  EXPECT_EQ(engine.ValidateResourceConfig("nope", Value()).at(0).summary, "unknown resource type \"nope\"");
  EXPECT_EQ(engine.ReadDataSource("nope", Value()).diagnostics.at(0).summary, "unknown data source \"nope\"");
}

}  // namespace
}  // namespace framework
