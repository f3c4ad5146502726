/*
 * Brings failures of other kinds into Error, whose displayed text is put together once, when it is
 * constructed. A catch (...) block calls current_error(), which rethrows to recover the exception
 * and passes it to to_error(). That tries the most specific source first: an Error as it is, then
 * an error code, then the sentences of internal_failure_sentence(), and last the exception's own
 * what().
 */
#include "base/error.h"

#include <any>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <typeinfo>
#include <variant>

namespace tolvane {

namespace {

// The separator depends on the text so far, not on the position, so a leading empty part leaves no
// trace: {"", "a"} gives "a", while {"a", "", "b"} gives "a: : b".
std::string join(const std::vector<std::string>& chain) {
    std::string text;
    for (const auto& part : chain) {
        if (!text.empty()) text += ": ";
        text += part;
    }
    return text;
}

}  // namespace

// chain_ is declared before text_ and so is initialized first; swapping the two members would make
// front() read a vector that does not exist yet.
Error::Error(std::string message) : chain_{std::move(message)}, text_(chain_.front()) {}

Error::Error(std::string context, const Error& cause) {
    chain_.reserve(cause.chain_.size() + 1);
    chain_.push_back(std::move(context));
    chain_.insert(chain_.end(), cause.chain_.begin(), cause.chain_.end());
    text_ = join(chain_);
}

Error Error::system(std::error_code code) {
    if (code.category() == std::generic_category() || code.category() == std::system_category()) {
        return Error(fmt::format("{} (os error {})", code.message(), code.value()));
    }
    return Error(code.message());
}

Error Error::from_errno(int errno_value) { return system(std::error_code(errno_value, std::generic_category())); }

std::optional<std::string> internal_failure_sentence(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e)) {
        return "Tolvane ran out of memory. Close other programs or choose less at once, and try again.";
    }
    const std::string_view what = e.what() ? e.what() : "";
    // Thrown only by the libraries, with texts of their own.
    const bool library_type =
        dynamic_cast<const std::bad_function_call*>(&e) || dynamic_cast<const std::bad_optional_access*>(&e) ||
        dynamic_cast<const std::bad_variant_access*>(&e) || dynamic_cast<const std::bad_cast*>(&e) ||
        dynamic_cast<const std::bad_typeid*>(&e) || dynamic_cast<const std::bad_weak_ptr*>(&e) ||
        dynamic_cast<const std::future_error*>(&e) || dynamic_cast<const std::length_error*>(&e);
    // The standard library names its own functions in the common failures
    // ("vector::_M_range_check: __n …", "basic_string::substr", "stoi").
    const bool standard_text =
        (dynamic_cast<const std::logic_error*>(&e) || dynamic_cast<const std::runtime_error*>(&e)) &&
        (what.find("::") != std::string_view::npos || what.find("__") != std::string_view::npos ||
         (what.starts_with("sto") && what.size() <= 5));
    // The JSON library tags every text of its own.
    const bool json_text = what.starts_with("[json.exception.");
    if (!library_type && !standard_text && !json_text) return std::nullopt;
    return "Something went wrong inside Tolvane, so this was stopped. Try again; if it keeps happening, "
           "please report it.";
}

Error to_error(const std::exception& e) {
    if (const auto* err = dynamic_cast<const Error*>(&e)) return *err;
    if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) return Error::system(fs->code());
    // Must come before the sentence check: a system_error is a runtime_error, and a "::" in its
    // text would pass for a library's own failure.
    if (const auto* sys = dynamic_cast<const std::system_error*>(&e)) return Error::system(sys->code());
    if (auto sentence = internal_failure_sentence(e)) return Error(std::move(*sentence));
    return Error(e.what());
}

Error current_error() {
    try {
        // Needs an exception that is being handled; without one, a bare throw ends the program
        // through std::terminate.
        throw;
    } catch (const std::exception& e) {
        return to_error(e);
    } catch (...) {
        return Error("unknown failure");
    }
}

}  // namespace tolvane
