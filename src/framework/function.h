// Provider functions: pure computations the user calls in any expression as
// provider::NAME::FUNCTION(...). Hosts call them on an instance that is never
// configured, and compare answers within a run, so an implementation sees
// only its arguments and gives the same answer for the same ones.
//
//   Function f;
//   f.summary = "Joins a subdomain and a zone";
//   f.parameters = {{"subdomain", Attribute::String(), "The subdomain."},
//                   {"zone", Attribute::String(), "The zone."}};
//   f.return_type = Attribute::String();
//   f.call = [](const std::vector<Value>& args) -> base::Result<Value> {
//     if (args[1].as_string().empty()) return ArgumentError(1, "the zone is empty");
//     return Value::String(args[0].as_string() + "." + args[1].as_string());
//   };
#ifndef ZELT_FRAMEWORK_FUNCTION_H_
#define ZELT_FRAMEWORK_FUNCTION_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "framework/schema.h"
#include "framework/value.h"

namespace framework {

struct FunctionParameter {
  std::string name;  // an identifier, unique among the function's parameters
  // Only the kind counts (a collection's with its element kind): strings,
  // whole numbers (kInt), bools, and lists, sets or maps of them.
  Attribute type;
  std::string description = {};
  // Without it the host refuses a null argument itself. Unknown arguments
  // never reach a function: the host waits until they are known.
  bool allow_null = false;
};

// One Value per parameter, of its kind (null only where allowed). An error
// tied to an argument comes from ArgumentError; any other error is the
// call's.
using FunctionImpl = std::function<base::Result<Value>(const std::vector<Value>& arguments)>;

struct Function {
  std::string summary;      // one line
  std::string description;  // what it answers, edge cases included
  std::vector<FunctionParameter> parameters;
  Attribute return_type;  // as a parameter's type
  FunctionImpl call;
  std::string deprecation_message;
};

// An error the host shows at the argument at `index` (0-based).
base::Status ArgumentError(size_t index, std::string text);
// The argument an error of ArgumentError names; none for other errors.
std::optional<size_t> ErrorArgument(const base::Status& status);

}  // namespace framework

#endif  // ZELT_FRAMEWORK_FUNCTION_H_
