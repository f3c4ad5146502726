/*
 * Builds a page's policy by splitting the configured text into directives, adding sources to them
 * and joining them again. The directives sit in a vector, which keeps the configured order in the
 * output. Each call parses its own copy, so additions for one page do not reach another.
 */
#include "app/context/content_policy.h"

#include <algorithm>
#include <vector>

namespace tolvane::context {
namespace {

// No page connects to the development server's websocket: a built page
// must not reach whatever listens on that port.
constexpr std::string_view kConfiguredPolicy =
    "default-src 'self' ipc: http://ipc.localhost; "
    "connect-src 'self' ipc: http://ipc.localhost; "
    "img-src 'self' data: asset: http://asset.localhost; "
    "style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:";

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

// Empty parts are dropped: "a; ; b" split at "; " gives "a" and "b". The separator must not be
// empty, or the start would not advance and the loop would not end.
std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        const std::string_view part =
            text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        if (!part.empty()) parts.emplace_back(part);
        if (at == std::string_view::npos) break;
        start = at + separator.size();
    }
    return parts;
}

std::vector<Directive> parse(std::string_view policy) {
    std::vector<Directive> directives;
    for (const std::string& text : split(policy, "; ")) {
        std::vector<std::string> words = split(text, " ");
        if (words.empty()) continue;
        // The first word is the name and the rest are sources: "font-src 'self' data:" gives
        // font-src with two sources.
        Directive d{words.front(), {}};
        d.sources.assign(words.begin() + 1, words.end());
        directives.push_back(std::move(d));
    }
    return directives;
}

// Finds the directive or appends an empty one. Appending can move the vector's elements, so a
// returned reference holds only until the next call that may append.
Directive& directive(std::vector<Directive>& directives, std::string_view name) {
    const auto it =
        std::find_if(directives.begin(), directives.end(), [&](const Directive& d) { return d.name == name; });
    if (it != directives.end()) return *it;
    directives.push_back(Directive{std::string(name), {}});
    return directives.back();
}

void add_source(Directive& d, std::string_view source) {
    if (std::find(d.sources.begin(), d.sources.end(), source) == d.sources.end()) d.sources.emplace_back(source);
}

}  // namespace

std::string_view configured_content_security_policy() { return kConfiguredPolicy; }

std::string page_content_security_policy(std::span<const std::string_view> script_hashes,
                                         std::span<const std::string_view> style_hashes) {
    std::vector<Directive> directives = parse(kConfiguredPolicy);
    // The configured policy has no script-src, so this appends one. A browser then uses it for
    // scripts instead of default-src, which is why 'self' has to be added again beside the hashes.
    Directive& script = directive(directives, "script-src");
    add_source(script, "'self'");
    for (std::string_view hash : script_hashes) add_source(script, hash);
    // Browsers ignore 'unsafe-inline' in a directive that also lists a hash, so passing even one
    // style hash blocks inline styles without a matching hash. With none, style-src stays as
    // configured.
    if (!style_hashes.empty()) {
        Directive& style = directive(directives, "style-src");
        for (std::string_view hash : style_hashes) add_source(style, hash);
    }

    std::string out;
    for (const Directive& d : directives) {
        if (!out.empty()) out += "; ";
        out += d.name;
        for (const std::string& s : d.sources) {
            out += ' ';
            out += s;
        }
    }
    return out;
}

}  // namespace tolvane::context
