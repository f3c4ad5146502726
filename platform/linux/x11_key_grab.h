#pragma once
// The global-shortcut service of the desktop host: passive key grabs on the
// X11 root window, made and released on the GTK thread. A key combination
// that another program holds is refused with an error text.

#include <functional>
#include <memory>
#include <string>

namespace tolvane::platform {

class X11KeyGrabs {
public:
    // `on_key` runs on the GTK thread for each press and release of a
    // grabbed shortcut (the text as registered). Held keys repeat no press.
    using OnKey = std::function<void(const std::string& shortcut, bool pressed)>;

    explicit X11KeyGrabs(OnKey on_key);
    ~X11KeyGrabs();
    X11KeyGrabs(const X11KeyGrabs&) = delete;
    X11KeyGrabs& operator=(const X11KeyGrabs&) = delete;

    // Throws Error when the text is not a shortcut, no key of the keyboard
    // makes it, it is registered already, or the X server refuses the grab.
    void grab(const std::string& shortcut);
    void release_all();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tolvane::platform
