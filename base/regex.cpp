/*
 * Compiles a pattern once into a PCRE2 program and runs it over caller-owned text. One search
 * turns PCRE2's offset pairs into byte ranges, and the search for every match repeats it from the
 * end of the match before. The compiled program lives behind `impl_`, so a moved-from Regex may
 * only be assigned to or destroyed.
 */
#include "base/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "base/error.h"

namespace tolvane {

struct Regex::Impl {
    pcre2_code* code = nullptr;
    ~Impl() {
        if (code) pcre2_code_free(code);
    }
};

std::optional<std::string_view> RegexMatch::group(std::size_t index) const {
    // A group that matched empty text gives an empty view, not none.
    if (index >= groups.size() || !groups[index]) return std::nullopt;
    return subject.substr(groups[index]->begin, groups[index]->end - groups[index]->begin);
}

Regex::Regex(std::string_view pattern, std::uint32_t flags) : impl_(std::make_unique<Impl>()) {
    std::uint32_t options = PCRE2_UTF | PCRE2_UCP;
    if (flags & Caseless) options |= PCRE2_CASELESS;
    if (flags & InvalidUtf) options |= PCRE2_MATCH_INVALID_UTF;
    if (flags & Multiline) options |= PCRE2_MULTILINE;
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error_code,
                                &error_offset, nullptr);
    if (!impl_->code) {
        // `impl_` is already built when fail throws, so it is destroyed with `code` still null.
        PCRE2_UCHAR buffer[256];
        pcre2_get_error_message(error_code, buffer, sizeof buffer);
        fail("invalid pattern at {}: {}", error_offset, reinterpret_cast<const char*>(buffer));
    }
    pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);  // an interpreter fallback stays when JIT is unavailable
}

// Defined here because unique_ptr can only delete Impl where the type is complete.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::optional<RegexMatch> Regex::match(std::string_view subject, std::size_t start) const {
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
    // The whole subject goes in with an offset, not a cut-off tail, so lookbehinds and `^` still
    // see the text before `start`.
    int rc =
        pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, 0, data, nullptr);
    if (rc < 0) {
        pcre2_match_data_free(data);
        if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
        if (rc == PCRE2_ERROR_UTF8_ERR1 || rc <= PCRE2_ERROR_UTF8_ERR1) return std::nullopt;  // ill-formed subject
        return std::nullopt;
    }
    std::uint32_t count = pcre2_get_ovector_count(data);
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
    RegexMatch m;
    // Only a view is kept: the caller's text must outlive the match.
    m.subject = subject;
    m.groups.resize(count);
    // The count comes from the pattern, so each group has a slot. `(a)|(b)` on "b" gives three:
    // 0..1, none, 0..1.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (ov[2 * i] == PCRE2_UNSET) continue;
        m.groups[i] = RegexMatch::Group{ov[2 * i], ov[2 * i + 1]};
    }
    pcre2_match_data_free(data);
    return m;
}

std::vector<RegexMatch> Regex::match_all(std::string_view subject) const {
    std::vector<RegexMatch> out;
    std::size_t start = 0;
    // `<=` lets an empty match at the very end be found: `a*` on "baa" gives 0..0, 1..3 and 3..3.
    while (start <= subject.size()) {
        auto m = match(subject, start);
        if (!m) break;
        auto whole = *m->groups[0];
        out.push_back(*m);
        start = whole.end > whole.begin ? whole.end : whole.end + 1;
    }
    return out;
}

std::size_t Regex::group_index(std::string_view name) const {
    // PCRE2 wants a zero-terminated name, which a string_view does not promise.
    std::string n(name);
    int index = pcre2_substring_number_from_name(impl_->code, reinterpret_cast<PCRE2_SPTR>(n.c_str()));
    if (index < 0) fail("no group named {}", name);
    return static_cast<std::size_t>(index);
}

}  // namespace tolvane
