#pragma once
// The content security policy of the pages: the configured policy, and the
// policy sent with a page once the script hashes are added to it.

#include <span>
#include <string>
#include <string_view>

namespace tolvane::context {

// The five configured directives, joined by "; ".
std::string_view configured_content_security_policy();

// The configured policy with `script-src` given 'self' (added when missing)
// and the script hash sources, and `style-src` given the style hash sources.
// The configured directives keep their sources and order; a directive that
// is missing is added at the end.
std::string page_content_security_policy(std::span<const std::string_view> script_hashes,
                                         std::span<const std::string_view> style_hashes = {});

}  // namespace tolvane::context
