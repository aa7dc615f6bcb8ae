#include "framework/resource.h"

namespace framework {

ImportFunc ImportPassthrough() {
  return [](ResourceData&, const std::any&) { return base::Status(); };
}

}  // namespace framework
