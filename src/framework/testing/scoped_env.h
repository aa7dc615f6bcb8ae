// Sets or unsets an environment variable for a scope and restores it after.
#ifndef ZELT_FRAMEWORK_TESTING_SCOPED_ENV_H_
#define ZELT_FRAMEWORK_TESTING_SCOPED_ENV_H_

#include <optional>
#include <string>

namespace framework {

class ScopedEnv {
 public:
  // `value` empty (std::nullopt): the variable is unset for the scope.
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace framework

#endif  // ZELT_FRAMEWORK_TESTING_SCOPED_ENV_H_
