#include "platform/path_rules.h"

namespace tolvane::platform {

// Linux file systems tell names apart by letter case, so keys keep it.
PathRules PathRules::native() { return posix(false); }

}  // namespace tolvane::platform
