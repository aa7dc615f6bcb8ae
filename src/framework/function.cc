/*
 * Carries an argument's index inside an error status as a payload of a file-local type, which
 * tells such errors from all others.
 */
#include "framework/function.h"

namespace framework {

namespace {

struct FaultyArgument {
  size_t index;
};

}  // namespace

base::Status ArgumentError(size_t index, std::string text) {
  return base::Status::WithPayload(std::move(text), FaultyArgument{index});
}

std::optional<size_t> ErrorArgument(const base::Status& status) {
  const auto* argument = status.payload<FaultyArgument>();
  if (argument == nullptr) return std::nullopt;
  return argument->index;
}

}  // namespace framework
