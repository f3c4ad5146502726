#pragma once
// Regular expressions through PCRE2 (UTF, Unicode classes, JIT). Never std::regex.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

struct RegexMatch {
    // Byte ranges into the subject; a group that did not take part is none.
    struct Group {
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    std::vector<std::optional<Group>> groups;  // 0 is the whole match
    std::string_view subject;

    std::optional<std::string_view> group(std::size_t index) const;
};

class Regex {
public:
    enum Flags : std::uint32_t {
        None = 0,
        Caseless = 1u << 0,
        // Scan byte texts that may hold ill-formed UTF-8 without failing.
        InvalidUtf = 1u << 1,
        Multiline = 1u << 2,
    };

    // Throws Error when the pattern does not compile.
    explicit Regex(std::string_view pattern, std::uint32_t flags = None);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    std::optional<RegexMatch> match(std::string_view subject, std::size_t start = 0) const;
    bool matches(std::string_view subject) const { return match(subject).has_value(); }
    // Index of a named group; throws Error when the name is unknown.
    std::size_t group_index(std::string_view name) const;
    // Every non-overlapping match from the start.
    std::vector<RegexMatch> match_all(std::string_view subject) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tolvane
