#pragma once
// The one failure type of the code base: a message with the chain of its
// causes. The text a command answers is the chain joined by ": ".

#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace tolvane {

class Error : public std::exception {
public:
    explicit Error(std::string message);
    // `context` in front of an existing failure: "reading x: No such file".
    Error(std::string context, const Error& cause);

    // The outermost message, without its causes.
    const std::string& message() const { return chain_.front(); }
    // Outermost first.
    const std::vector<std::string>& chain() const { return chain_; }
    // The chain joined by ": ", the text the user sees.
    const std::string& text() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

    // A copy of this failure with `context` in front.
    Error context(std::string context) const { return Error(std::move(context), *this); }

    // The system's text for an error code, e.g. "No such file or directory (os error 2)".
    static Error system(std::error_code code);
    static Error from_errno(int errno_value);

private:
    std::vector<std::string> chain_;
    std::string text_;
};

template <typename... Args>
[[noreturn]] void fail(fmt::format_string<Args...> format, Args&&... args) {
    throw Error(fmt::format(format, std::forward<Args>(args)...));
}

// The sentence a user gets in place of a failure whose own text only means
// something to a programmer: memory that could not be had
// ("std::bad_alloc"), a container's range check, the JSON library's type
// errors, an empty std::function and the like. None for every other failure.
std::optional<std::string> internal_failure_sentence(const std::exception& e);

// Any exception as an Error: an Error stays as it is, a filesystem or system
// error becomes the system's text, a library's internal failure its
// sentence, anything else its what().
Error to_error(const std::exception& e);
// For catch (...) blocks: the current exception as an Error.
Error current_error();

// Runs `body`; a failure leaves it with `context` in front.
template <typename F>
decltype(auto) with_context(const std::string& context, F&& body) {
    try {
        return std::forward<F>(body)();
    } catch (...) {
        throw current_error().context(context);
    }
}

}  // namespace tolvane
