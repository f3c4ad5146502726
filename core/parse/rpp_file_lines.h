#pragma once
// The media references of a REAPER project: reading the paths of its FILE
// lines, and the one rule by which the program rewrites them (history
// restores, organizing and media gathering all go through it).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// The paths of the FILE lines, in order: a line whose content after its
// leading white space begins with "FILE " (upper case, one space) and has a
// non-empty second token.
std::vector<std::string> rpp_file_refs(std::string_view text);

// Given the path token of a FILE line, the path it should name instead; none
// leaves the line alone.
using FileReferenceRewrite = std::function<std::optional<std::string>(const std::string& reference)>;

struct RewrittenRpp {
    std::string text;
    std::size_t lines = 0;  // FILE lines rewritten
};

// Rewrites the FILE lines of a project text. Every other byte stays as it
// was; a rewritten line keeps its indentation and its line ending, and its
// tokens are re-quoted and joined by one space. A new path holding all three
// quote characters cannot be written as one token, so its line stays.
RewrittenRpp rewrite_rpp_file_lines(std::string_view text, const FileReferenceRewrite& new_reference);

// Whether a text holds all three of ", ' and `: no REAPER token can carry it.
bool holds_every_rpp_quote(std::string_view text);

}  // namespace tolvane
