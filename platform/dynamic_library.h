#pragma once
// A shared library loaded at run time and its exported symbols looked up by
// name: how optional encoders are used without linking them.

#include <memory>
#include <string>

namespace tolvane::platform {

class DynamicLibrary {
public:
    // Loads `name_or_path`: a text holding a "/" is a path, a bare name goes
    // through the system's library search. Throws Error with the loader's text.
    static DynamicLibrary open(const std::string& name_or_path);

    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    bool is_loaded() const { return handle_ != nullptr; }
    // The symbol's address, or null when the library does not export it.
    void* find(const char* symbol) const;
    // The symbol's address; throws Error "dlsym failed" with the loader's
    // text as its cause when the library does not export it.
    void* require(const char* symbol) const;

    template <typename F>
    F find_as(const char* symbol) const {
        return reinterpret_cast<F>(find(symbol));
    }
    template <typename F>
    F require_as(const char* symbol) const {
        return reinterpret_cast<F>(require(symbol));
    }

private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

}  // namespace tolvane::platform
