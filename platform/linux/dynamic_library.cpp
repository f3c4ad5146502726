/*
 * Owns a dlopen handle and closes it once, on destruction or when another library is moved in.
 * Moving leaves the source empty, and lookups on an empty library find nothing.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include <utility>

#include "base/error.h"

namespace tolvane::platform {

DynamicLibrary DynamicLibrary::open(const std::string& name_or_path) {
    ::dlerror();
    // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL
    // keeps the symbols from libraries loaded later.
    void* handle = ::dlopen(name_or_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        throw Error(why != nullptr ? why : "dlopen failed, but the system did not report the error");
    }
    return DynamicLibrary(handle);
}

DynamicLibrary::~DynamicLibrary() {
    if (handle_ != nullptr) ::dlclose(handle_);
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    // Without this check a self-move would close the handle and then keep it.
    if (this != &other) {
        if (handle_ != nullptr) ::dlclose(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

void* DynamicLibrary::find(const char* symbol) const {
    if (handle_ == nullptr) return nullptr;
    return ::dlsym(handle_, symbol);
}

void* DynamicLibrary::require(const char* symbol) const {
    ::dlerror();
    // An empty library leaves dlerror with nothing to say, so the error gets the fixed text below.
    void* address = handle_ != nullptr ? ::dlsym(handle_, symbol) : nullptr;
    if (address == nullptr) {
        const char* why = ::dlerror();
        throw Error("dlsym failed",
                    Error(why != nullptr ? why : "dlsym failed, but the system did not report the error"));
    }
    return address;
}

}  // namespace tolvane::platform
