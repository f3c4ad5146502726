#pragma once
// JSON already in compact form, shared as it is: a large answer that many
// callers ask for is written once, not once per caller, and never copied.

#include <memory>
#include <string>

namespace tolvane {

using JsonText = std::shared_ptr<const std::string>;

}  // namespace tolvane
