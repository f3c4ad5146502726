#pragma once
// How path texts are read: separators, roots, drive letters, UNC shares.
//
// Two rule sets exist side by side. This machine's own paths follow
// `PathRules::native()`, but session files made on Windows carry texts such
// as "C:\Audio\kick.wav" or "\\server\share\x.wav"; read with the Windows
// rules, those count as absolute and are never resolved against the working
// folder. Everything here is lexical: nothing touches the file system.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::platform {

enum class PathStyle { Posix, Windows };

struct PathComponent {
    enum class Kind {
        Prefix,   // Windows only: "C:", "\\server\share", "\\?\C:", "\\.\COM1"
        Root,     // the separator right after the prefix (or at the start)
        Current,  // "." at the very start of a relative path
        Parent,   // ".."
        Name,     // any other component
    };
    Kind kind;
    std::string text;        // as written (the root as its first separator)
    std::size_t offset = 0;  // where it begins in the text
};

class PathRules {
public:
    // "/" separates; nothing but a leading "/" makes a path absolute.
    static PathRules posix(bool fold_case = false);
    // "\" and "/" separate (only "\" inside a verbatim "\\?\" path); a path is
    // absolute with a drive and its root ("C:\"), or with a UNC, device or
    // verbatim prefix. Names compare without letter case.
    static PathRules windows();
    // This machine's rules, including whether its file names ignore case.
    static PathRules native();
    // Windows rules for a text that looks like a Windows absolute path
    // ("C:\…", "C:/…", "\\server\…", "\\?\…"), otherwise the native rules.
    static PathRules for_text(std::string_view text);

    PathStyle style() const { return style_; }
    // Whether names on such a file system compare without letter case; the
    // one place that decides whether path keys fold case.
    bool folds_case() const { return fold_case_; }
    char preferred_separator() const { return style_ == PathStyle::Windows ? '\\' : '/'; }
    bool is_separator(char c) const;

    // The components in order. Repeated separators, trailing separators and
    // "." steps inside the path disappear; a "." at the start of a relative
    // path is kept as Current.
    std::vector<PathComponent> components(std::string_view text) const;
    bool is_absolute(std::string_view text) const;
    // Has a root: absolute, or on Windows rooted on the current drive ("\x").
    bool has_root(std::string_view text) const;
    // The last component when it is a name; none for "", a root, a prefix,
    // or a path ending in "..".
    std::optional<std::string> file_name(std::string_view text) const;
    // The text without its last component (and the separators before it);
    // none when nothing is left to remove: "", "/", "C:\", "\\server\share".
    // A bare name has the empty text as parent.
    std::optional<std::string> parent(std::string_view text) const;
    // Lexical normalisation: prefix as written, root as the preferred
    // separator, "." dropped, ".." removing the name before it or kept when
    // there is none (at the start, after the root, after another "..").
    std::string normalize(std::string_view text) const;
    // The comparison key: normalised, ill-formed UTF-8 replaced, and fully
    // lower-cased where names ignore case.
    std::string key(std::string_view text) const;

private:
    PathRules(PathStyle style, bool fold_case) : style_(style), fold_case_(fold_case) {}
    PathStyle style_;
    bool fold_case_;
};

// Why `text` cannot name a file on this machine, as the end of a sentence
// ("holds a NUL character, which no file name can hold"); none when it can.
// A text that the file system would see as another path (cut at a NUL, or
// changed by the conversion to the system's form) cannot.
std::optional<std::string> native_path_problem(std::string_view text);

}  // namespace tolvane::platform
