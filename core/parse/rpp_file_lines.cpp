#include "core/parse/rpp_file_lines.h"

#include "base/text.h"
#include "core/parse/rpp_line.h"

namespace tolvane {

namespace {

constexpr std::string_view kFileKeyword = "FILE ";

// The length of the leading white space of `text`.
std::size_t leading_white_space(std::string_view text) {
    const std::string_view trimmed = trim_unicode(text);
    if (trimmed.empty()) return text.size();
    return static_cast<std::size_t>(trimmed.data() - text.data());
}

// Calls `fn(piece, content_length)` for every piece of the text: each ends
// after a line feed (the last may not), and its content is the piece without
// the carriage returns and line feeds at its end.
template <typename F>
void for_each_piece(std::string_view text, F&& fn) {
    while (!text.empty()) {
        const auto lf = text.find('\n');
        const std::string_view piece = lf == std::string_view::npos ? text : text.substr(0, lf + 1);
        text.remove_prefix(piece.size());
        std::size_t content = piece.size();
        while (content > 0 && (piece[content - 1] == '\n' || piece[content - 1] == '\r')) --content;
        fn(piece, content);
    }
}

// The tokens of a FILE line with at least a path; none for any other line.
std::optional<std::vector<std::string>> file_line_tokens(std::string_view trimmed) {
    if (!trimmed.starts_with(kFileKeyword)) return std::nullopt;
    auto tokens = split_rpp_line(trimmed);
    if (tokens.size() < 2) return std::nullopt;
    return tokens;
}

}  // namespace

bool holds_every_rpp_quote(std::string_view text) {
    return text.find('"') != std::string_view::npos && text.find('\'') != std::string_view::npos &&
           text.find('`') != std::string_view::npos;
}

std::vector<std::string> rpp_file_refs(std::string_view text) {
    std::vector<std::string> refs;
    for_each_piece(text, [&](std::string_view piece, std::size_t content) {
        const std::string_view body = piece.substr(0, content);
        auto tokens = file_line_tokens(body.substr(leading_white_space(body)));
        if (tokens && !(*tokens)[1].empty()) refs.push_back(std::move((*tokens)[1]));
    });
    return refs;
}

RewrittenRpp rewrite_rpp_file_lines(std::string_view text, const FileReferenceRewrite& new_reference) {
    RewrittenRpp out;
    out.text.reserve(text.size());
    for_each_piece(text, [&](std::string_view piece, std::size_t content) {
        const std::string_view body = piece.substr(0, content);
        const std::size_t indent = leading_white_space(body);
        const auto tokens = file_line_tokens(body.substr(indent));
        std::optional<std::string> path;
        if (tokens) path = new_reference((*tokens)[1]);
        if (!path || holds_every_rpp_quote(*path)) {
            out.text += piece;
            return;
        }
        out.text += body.substr(0, indent);
        out.text += "FILE ";
        out.text += rpp_quote(*path);
        for (std::size_t i = 2; i < tokens->size(); ++i) {
            out.text += ' ';
            out.text += rpp_quote((*tokens)[i]);
        }
        out.text += piece.substr(content);
        ++out.lines;
    });
    return out;
}

}  // namespace tolvane
