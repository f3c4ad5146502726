/*
 * Registers global shortcuts by grabbing keys on the X11 root window and reports their presses and
 * releases through a callback. grab() turns the shortcut text into a keycode and modifier bits,
 * installs one GDK event filter on first use and asks the server for the key. The filter then
 * compares incoming key events with the list of grabs, swallows those that match and lets the
 * others pass. The list, the held flags and the callback live in Impl, whose address the filter
 * holds.
 */
#include "platform/linux/x11_key_grab.h"

#include <array>
#include <vector>

#include <fmt/format.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "base/diagnostics.h"
#include "base/error.h"
#include "platform/desktop/shortcut_text.h"
#include "platform/linux/x11_keys.h"

namespace tolvane::platform {

namespace {

// The modifiers a shortcut is made of; the lock keys are not among them.
constexpr unsigned kShortcutMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// Hands back the Xlib connection and, through the argument, the GDK display that owns it, which
// the error traps need. Throws where GDK runs on something other than X11, such as Wayland.
Display* x11_display(GdkDisplay*& gdk_display) {
    gdk_display = gdk_display_get_default();
    if (!gdk_display || !GDK_IS_X11_DISPLAY(gdk_display)) throw Error("global shortcuts need an X11 display");
    return GDK_DISPLAY_XDISPLAY(gdk_display);
}

unsigned x11_modifiers(const ParsedShortcut& shortcut) {
    unsigned mods = 0;
    if (shortcut.has(kModifierControl)) mods |= ControlMask;
    if (shortcut.has(kModifierAlt)) mods |= Mod1Mask;
    if (shortcut.has(kModifierSuper)) mods |= Mod4Mask;
    if (shortcut.has(kModifierShift)) mods |= ShiftMask;
    return mods;
}

// The modifier bit that NumLock sets on this server (0 when it has none).
unsigned numlock_mask(Display* display) {
    const KeyCode numlock = XKeysymToKeycode(display, XK_Num_Lock);
    if (numlock == 0) return 0;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) return 0;
    unsigned mask = 0;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            // The map is eight rows of max_keypermod keycodes, one row for each modifier bit;
            // NumLock found in row 4 gives 1 << 4, which is Mod2Mask.
            if (map->modifiermap[modifier * map->max_keypermod + k] == numlock) mask = 1u << modifier;
        }
    }
    XFreeModifiermap(map);
    return mask;
}

// A grab holds whatever the lock keys are, so it is made once for each of
// their states.
std::array<unsigned, 4> lock_variants(Display* display) {
    // With no NumLock bit the last two variants equal the first two, and the same client may
    // repeat a grab without an error.
    const unsigned numlock = numlock_mask(display);
    return {0u, static_cast<unsigned>(LockMask), numlock, numlock | LockMask};
}

std::string x11_error_name(Display* display, int code) {
    char text[256] = {};
    XGetErrorText(display, code, text, sizeof text);
    return text[0] ? std::string(text) : fmt::format("error {}", code);
}

}  // namespace

struct X11KeyGrabs::Impl {
    struct Grab {
        std::string text;
        KeyCode keycode = 0;
        unsigned modifiers = 0;
        // Set from the first press to the release, so that repeats are not reported and a release
        // is reported only after its press.
        bool held = false;
    };

    OnKey on_key;
    std::vector<Grab> grabs;
    bool filtering = false;

    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
        return static_cast<Impl*>(data)->on_event(*static_cast<XEvent*>(native));
    }

    GdkFilterReturn on_event(const XEvent& event) {
        if (event.type != KeyPress && event.type != KeyRelease) return GDK_FILTER_CONTINUE;
        const bool pressed = event.type == KeyPress;
        // Lock keys and mouse buttons also show up in the state; without the mask a shortcut would
        // not match while CapsLock is on.
        const unsigned state = event.xkey.state & kShortcutMask;
        for (Grab& grab : grabs) {
            if (grab.keycode != event.xkey.keycode) continue;
            if (pressed) {
                // The match is exact: Ctrl+Shift+K does not set off a grab of Ctrl+K.
                if (grab.modifiers != state) continue;
                if (grab.held) return GDK_FILTER_REMOVE;  // the key repeats while held
                grab.held = true;
            } else {
                // The modifiers may already be up when the key is released.
                if (!grab.held) continue;
                grab.held = false;
            }
            // Copied because the callback may add or release grabs, which would leave the
            // reference into the vector dangling.
            const std::string text = grab.text;
            if (on_key) on_key(text, pressed);
            return GDK_FILTER_REMOVE;
        }
        return GDK_FILTER_CONTINUE;
    }

    void ungrab(Display* display, GdkDisplay* gdk_display, const Grab& grab) {
        const Window root = DefaultRootWindow(display);
        gdk_x11_display_error_trap_push(gdk_display);
        for (unsigned variant : lock_variants(display))
            XUngrabKey(display, grab.keycode, grab.modifiers | variant, root);
        gdk_x11_display_error_trap_pop_ignored(gdk_display);
    }
};

X11KeyGrabs::X11KeyGrabs(OnKey on_key) : impl_(std::make_unique<Impl>()) { impl_->on_key = std::move(on_key); }

X11KeyGrabs::~X11KeyGrabs() {
    // release_all throws when there is no X11 display, and an exception must not leave a
    // destructor.
    ignore_failure("releasing the key grabs", [&] { release_all(); });
    // The filter was added with this Impl as its data, so it has to go before impl_ frees it.
    if (impl_->filtering) gdk_window_remove_filter(nullptr, &Impl::filter, impl_.get());
}

void X11KeyGrabs::grab(const std::string& shortcut) {
    const auto parsed = parse_shortcut(shortcut);
    if (!parsed) throw Error(fmt::format("{} is not a shortcut", shortcut));
    GdkDisplay* gdk_display = nullptr;
    Display* display = x11_display(gdk_display);
    const unsigned long keysym = x11_keysym_for_code(parsed->key);
    // Keysym 0 means the key has no X11 name here; keycode 0 means that no key of the current
    // layout makes it. Both end in the same error.
    const KeyCode keycode = keysym == 0 ? 0 : XKeysymToKeycode(display, keysym);
    if (keycode == 0) throw Error(fmt::format("no key of this keyboard makes {}", parsed->key));
    const unsigned modifiers = x11_modifiers(*parsed);
    for (const auto& existing : impl_->grabs) {
        // Compared by key and modifiers rather than by text, so two spellings of one shortcut
        // count as the same.
        if (existing.keycode == keycode && existing.modifiers == modifiers) {
            throw Error(fmt::format("{} is registered already", shortcut));
        }
    }

    if (!impl_->filtering) {
        gdk_window_add_filter(nullptr, &Impl::filter, impl_.get());
        Bool supported = False;
        // Without this, X sends a release before each repeated press of a key kept down, which
        // would clear held and report the shortcut again and again.
        XkbSetDetectableAutoRepeat(display, True, &supported);
        impl_->filtering = true;
    }

    Impl::Grab grab{shortcut, keycode, modifiers, false};
    const Window root = DefaultRootWindow(display);
    // XGrabKey reports a refusal later, as an X error rather than a return value; popping the trap
    // waits for the server and returns that error.
    gdk_x11_display_error_trap_push(gdk_display);
    for (unsigned variant : lock_variants(display)) {
        XGrabKey(display, keycode, modifiers | variant, root, False, GrabModeAsync, GrabModeAsync);
    }
    const int error = gdk_x11_display_error_trap_pop(gdk_display);
    if (error != 0) {
        // Part of it may have been granted: give that back.
        impl_->ungrab(display, gdk_display, grab);
        throw Error(fmt::format("another program holds {} (X server: {})", shortcut, x11_error_name(display, error)));
    }
    // Listed only once the server has granted all the variants, so the filter never matches a
    // shortcut whose grab failed.
    impl_->grabs.push_back(std::move(grab));
}

void X11KeyGrabs::release_all() {
    // With nothing grabbed no display is needed, so this returns before x11_display could throw.
    if (impl_->grabs.empty()) return;
    GdkDisplay* gdk_display = nullptr;
    Display* display = x11_display(gdk_display);
    for (const auto& grab : impl_->grabs) impl_->ungrab(display, gdk_display, grab);
    impl_->grabs.clear();
}

}  // namespace tolvane::platform
