/*
 * Turns the objects a list callback finds into events for the host's sink. An added object is
 * checked for misuse, read when needed, and sent with its identity; a failure goes out as an error
 * event and stops the listing. The stop flag, the sent count and the sink's cancel check together
 * decide whether more results are wanted.
 */
#include "framework/list.h"

#include <utility>

namespace framework {

namespace {

bool Complete(const Value& identity) {
  if (identity.is_null()) return false;
  for (const auto& [_, part] : identity.fields()) {
    if (part.is_null() || !part.is_wholly_known()) return false;
  }
  return true;
}

Diagnostic ListDiagnostic(Diagnostic::Severity severity, std::string summary) {
  return Diagnostic{severity, std::move(summary), {}, {}};
}

}  // namespace

ListResults::ListResults(Listed listed, bool include_resource_object, int64_t limit, ListSink sink)
    : listed_(std::move(listed)),
      include_resource_object_(include_resource_object),
      limit_(limit),
      sink_(std::move(sink)) {}

ResourceData ListResults::NewObject() const { return ResourceData(listed_.schema, Value(), Value()); }

bool ListResults::Done() const {
  return stopped_ || sent_ >= limit_ || (sink_.cancelled && sink_.cancelled());
}

bool ListResults::Send(ListEvent event) {
  if (!sink_.send(std::move(event))) stopped_ = true;
  return !stopped_;
}

bool ListResults::Add(ResourceData object, std::string display_name) {
  if (Done()) return false;
  auto fail = [&](std::string text) {
    Send(ListEvent{{}, {}, {}, {ListDiagnostic(Diagnostic::Severity::kError, std::move(text))}});
    stopped_ = true;
    return false;
  };
  // A misspelt key is a provider bug: no result built from dropped values.
  if (!object.Misuse().empty()) return fail("listed object \"" + object.Id() + "\": " + object.Misuse().front());
  if (include_resource_object_ || !Complete(listed_.identity(object.State()))) {
    // Saved before the read, which works on the same object and may clear or change its id.
    const std::string listed_id = object.Id();
    const base::Status read = listed_.read(object);
    if (!read.ok()) return fail(read.message());
    // Gone since it was listed: nothing to import.
    if (object.Id().empty()) return true;
    if (object.Id() != listed_id) {
      return fail("the read of listed object \"" + listed_id + "\" came back naming \"" + object.Id() + "\"");
    }
  }
  const Value state = object.State();
  ListEvent event{listed_.identity(state), std::move(display_name),
                  include_resource_object_ ? state : Value(), {}};
  // A part can still be unset after the read; a partial identity ends the listing instead of
  // reaching the host.
  if (!Complete(event.identity)) {
    return fail("listed object \"" + object.Id() + "\" has no complete identity: " + event.identity.DebugString());
  }
  if (!Send(std::move(event))) return false;
  ++sent_;
  // With a limit of 2, the second object is sent and still answers false, so the callback can stop
  // there.
  return !Done();
}

bool ListResults::Warn(std::string text) {
  // Warnings don't count towards the limit and still go out once it is reached.
  if (stopped_) return false;
  return Send(ListEvent{{}, {}, {}, {ListDiagnostic(Diagnostic::Severity::kWarning, std::move(text))}});
}

void ListResults::Finish(const base::Status& status) {
  // A failure in Add has already set stopped_, so a callback that returns an error afterwards
  // doesn't add a second one.
  if (status.ok() || stopped_) return;
  // Past the limit the host has cancelled the call and reads no more.
  if (sink_.cancelled && sink_.cancelled()) return;
  Send(ListEvent{{}, {}, {}, {ListDiagnostic(Diagnostic::Severity::kError, status.message())}});
}

}  // namespace framework
