// For tests of the checks a plan makes before any call: what the host is
// told about one configuration.
#ifndef ZELT_TESTS_ZELT_PLAN_CHECK_SUPPORT_H_
#define ZELT_TESTS_ZELT_PLAN_CHECK_SUPPORT_H_

#include <string>

#include <gtest/gtest.h>

#include "framework/diagnostics.h"
#include "framework/testing/fixture.h"

namespace zelt::testing {

// With `error` empty, that `validated` holds no error; else that it holds
// exactly one diagnostic, `error`, on the top-level `attribute`.
inline ::testing::AssertionResult ValidatedAs(const framework::FixtureResult& validated,
                                              const std::string& error, const std::string& attribute) {
  if (error.empty()) {
    if (validated.ok()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "refused: " << validated.error();
  }
  if (validated.diagnostics.size() != 1) {
    return ::testing::AssertionFailure() << validated.diagnostics.size() << " diagnostics: " << validated.error();
  }
  const framework::Diagnostic& d = validated.diagnostics[0];
  if (d.summary != error) return ::testing::AssertionFailure() << "error " << d.summary;
  if (d.path != framework::AttributePath{framework::PathStep::Attribute(attribute)}) {
    return ::testing::AssertionFailure() << "not on " << attribute;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace zelt::testing

#endif  // ZELT_TESTS_ZELT_PLAN_CHECK_SUPPORT_H_
