/*
 * Splits a path text into typed components and answers questions about it from that list. On
 * Windows rules a prefix is cut off first, and its kind decides whether the path is rooted and
 * which separators count for the rest. Components keep their offsets into the original text, which
 * lets the parent be cut from the text as written, while normalising rebuilds the text from the
 * pieces. Comparison keys are built on the normalised form.
 */
#include "platform/path_rules.h"

#include "base/text.h"

namespace tolvane::platform {

namespace {

using Kind = PathComponent::Kind;

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// For a prefix without `disk`, components() adds a root even if no separator follows. `verbatim`
// also turns off "/" as a separator and the special meaning of "." and "..".
struct Prefix {
    std::size_t end = 0;  // 0: no prefix
    bool verbatim = false;
    bool disk = false;  // "C:" alone: rooted only when a separator follows
};

// The Windows prefix at the start of `text`, if any.
Prefix windows_prefix(std::string_view t) {
    auto any_sep = [](char c) { return c == '\\' || c == '/'; };
    // Up to the next separator from `from` (verbatim paths know only "\").
    auto until_sep = [&](std::size_t from, bool verbatim) {
        std::size_t i = from;
        while (i < t.size() && !(verbatim ? t[i] == '\\' : any_sep(t[i]))) ++i;
        return i;
    };
    // This test and the device one must come before the UNC test, which would otherwise take "?"
    // or "." for a server name.
    if (t.starts_with("\\\\?\\")) {
        std::string_view rest = t.substr(4);
        if (rest.size() >= 3 && ascii_iequals(rest.substr(0, 3), "UNC") && (rest.size() == 3 || rest[3] == '\\')) {
            // The server name starts at index 8, after "\\?\UNC\". The min keeps the start inside
            // a text that ends at "UNC". For "\\?\UNC\server\share\x" the server ends at 14 and
            // the share at 20, so the prefix is 20 long.
            std::size_t end = until_sep(std::min(t.size(), std::size_t{8}), true);  // server
            if (end < t.size()) end = until_sep(end + 1, true);                     // share
            return {end, true, false};
        }
        if (rest.size() >= 2 && is_ascii_letter(rest[0]) && rest[1] == ':' && (rest.size() == 2 || rest[2] == '\\')) {
            return {6, true, false};
        }
        return {until_sep(4, true), true, false};
    }
    if (t.size() >= 4 && any_sep(t[0]) && any_sep(t[1]) && t[2] == '.' && any_sep(t[3])) {
        return {until_sep(4, false), false, false};  // device namespace: "\\.\COM1"
    }
    // In "\\server\share\x.wav" the server ends at 8 and the share at 14, so `end` is 14. With no
    // share the prefix runs to the end of the text.
    if (t.size() >= 3 && any_sep(t[0]) && any_sep(t[1]) && !any_sep(t[2])) {
        std::size_t end = until_sep(2, false);                // server
        if (end < t.size()) end = until_sep(end + 1, false);  // share
        return {end, false, false};
    }
    if (t.size() >= 2 && is_ascii_letter(t[0]) && t[1] == ':') return {2, false, true};
    return {};
}

}  // namespace

PathRules PathRules::posix(bool fold_case) { return PathRules(PathStyle::Posix, fold_case); }
PathRules PathRules::windows() { return PathRules(PathStyle::Windows, true); }

// A drive without a separator ("C:kick.wav") and a text starting with "//" do not count as Windows
// here and get the native rules.
PathRules PathRules::for_text(std::string_view t) {
    bool drive_root = t.size() >= 3 && is_ascii_letter(t[0]) && t[1] == ':' && (t[2] == '\\' || t[2] == '/');
    bool unc_or_verbatim = t.size() >= 2 && t[0] == '\\' && t[1] == '\\';
    return drive_root || unc_or_verbatim ? windows() : native();
}

bool PathRules::is_separator(char c) const { return c == '/' || (style_ == PathStyle::Windows && c == '\\'); }

std::vector<PathComponent> PathRules::components(std::string_view t) const {
    std::vector<PathComponent> out;
    std::size_t i = 0;
    bool verbatim = false;
    bool rooted = false;
    if (style_ == PathStyle::Windows) {
        Prefix p = windows_prefix(t);
        if (p.end > 0) {
            std::string text(t.substr(0, p.end));
            if (!p.verbatim) {
                for (char& c : text) {
                    if (c == '/') c = '\\';
                }
            }
            // Swapping "/" for "\" above keeps the length, so offset plus text size still points
            // at the prefix's end in the original text; parent() relies on that.
            out.push_back({Kind::Prefix, std::move(text), 0});
            i = p.end;
            verbatim = p.verbatim;
            if (!p.disk) {
                // UNC, device and verbatim prefixes are rooted even without
                // a separator after them.
                bool physical = i < t.size() && (verbatim ? t[i] == '\\' : is_separator(t[i]));
                // The root's text is empty when the path stops at the prefix, as in
                // "\\server\share". `i` stays put, because the loop below skips separators anyway.
                out.push_back({Kind::Root, physical ? std::string(1, t[i]) : std::string(), i});
                rooted = true;
            }
        }
    }
    auto sep = [&](char c) { return verbatim ? c == '\\' : is_separator(c); };
    if (!rooted && i < t.size() && sep(t[i])) {
        out.push_back({Kind::Root, std::string(1, t[i]), i});
        rooted = true;
    }
    // False after a prefix or a root, so "." is kept only as the very first component: "./a" gives
    // Current and Name, "a/./b" just two names.
    bool first = out.empty();
    while (i < t.size()) {
        while (i < t.size() && sep(t[i])) ++i;
        if (i >= t.size()) break;
        std::size_t start = i;
        while (i < t.size() && !sep(t[i])) ++i;
        std::string_view part = t.substr(start, i - start);
        // In a verbatim path "." and ".." fall through to Name, so nothing later drops them or
        // climbs with them.
        if (!verbatim && part == ".") {
            if (first) out.push_back({Kind::Current, ".", start});
        } else if (!verbatim && part == "..") {
            out.push_back({Kind::Parent, "..", start});
        } else {
            out.push_back({Kind::Name, std::string(part), start});
        }
        first = false;
    }
    return out;
}

bool PathRules::is_absolute(std::string_view t) const {
    if (style_ == PathStyle::Posix) return t.starts_with('/');
    Prefix p = windows_prefix(t);
    // "\x" has no prefix and so is not absolute, although has_root() accepts it. "C:x" fails
    // further down for want of a separator after the drive.
    if (p.end == 0) return false;
    if (!p.disk) return true;
    return t.size() > 2 && is_separator(t[2]);
}

bool PathRules::has_root(std::string_view t) const {
    for (const auto& c : components(t)) {
        if (c.kind == Kind::Root) return true;
        if (c.kind != Kind::Prefix) break;
    }
    return false;
}

std::optional<std::string> PathRules::file_name(std::string_view t) const {
    auto comps = components(t);
    // Trailing separators leave no component, so "/a/b/" still answers "b".
    if (comps.empty() || comps.back().kind != Kind::Name) return std::nullopt;
    return comps.back().text;
}

std::optional<std::string> PathRules::parent(std::string_view t) const {
    auto comps = components(t);
    if (comps.empty()) return std::nullopt;
    const auto& last = comps.back();
    if (last.kind == Kind::Prefix || last.kind == Kind::Root) return std::nullopt;
    // Keep the prefix and the root's own separator; drop separators after them.
    std::size_t keep = 0;
    for (const auto& c : comps) {
        if (c.kind == Kind::Prefix) keep = c.offset + c.text.size();
        else if (c.kind == Kind::Root) keep = c.offset + c.text.size();
        else break;
    }
    // Separators before the last component go, but never those within `keep`. "/a//b" is cut at 4,
    // then trimmed to "/a"; "/a" stops at keep = 1 and gives "/".
    std::size_t end = last.offset;
    while (end > keep && is_separator(t[end - 1])) --end;
    return std::string(t.substr(0, end));
}

// "a/../../b" becomes "../b": the first ".." removes "a", the second finds no name and stays.
// "a/.." ends as the empty text.
std::string PathRules::normalize(std::string_view t) const {
    std::string prefix;
    bool root = false;
    std::vector<std::string> names;
    for (auto& c : components(t)) {
        switch (c.kind) {
            case Kind::Prefix: prefix = std::move(c.text); break;
            case Kind::Root: root = true; break;
            case Kind::Current: break;
            case Kind::Parent:
                // Only a name can be climbed out of; ".." at the start, after the
                // root or after another ".." stays.
                if (!names.empty() && names.back() != "..") names.pop_back();
                else names.emplace_back("..");
                break;
            case Kind::Name: names.push_back(std::move(c.text)); break;
        }
    }
    const char sep = preferred_separator();
    std::string out = std::move(prefix);
    // Joined by the flag and not by the root's text, so a UNC share gets the same result with or
    // without its trailing separator. "C:x" has no root and stays relative to its drive.
    if (root) out += sep;
    for (std::size_t n = 0; n < names.size(); ++n) {
        if (n > 0) out += sep;
        out += names[n];
    }
    return out;
}

std::string PathRules::key(std::string_view t) const {
    // Ill-formed bytes are replaced before the case folding, so that folding works on valid UTF-8.
    // With Windows rules "C:/Audio/Kick.wav" and "c:\audio\kick.wav" get the same key.
    std::string text = to_valid_utf8(normalize(t));
    return fold_case_ ? unicode_lower(text) : text;
}

}  // namespace tolvane::platform
