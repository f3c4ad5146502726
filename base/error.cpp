#include "base/error.h"

#include <filesystem>

namespace tolvane {

namespace {

std::string join(const std::vector<std::string>& chain) {
    std::string text;
    for (const auto& part : chain) {
        if (!text.empty()) text += ": ";
        text += part;
    }
    return text;
}

}  // namespace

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

Error to_error(const std::exception& e) {
    if (const auto* err = dynamic_cast<const Error*>(&e)) return *err;
    if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) return Error::system(fs->code());
    if (const auto* sys = dynamic_cast<const std::system_error*>(&e)) return Error::system(sys->code());
    return Error(e.what());
}

Error current_error() {
    try {
        throw;
    } catch (const std::exception& e) {
        return to_error(e);
    } catch (...) {
        return Error("unknown failure");
    }
}

}  // namespace tolvane
