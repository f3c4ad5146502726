/*
 * Gives each event name one compile-time constant and gathers the constants in kAll for code that
 * needs the whole set. The views point at string literals, which live as long as the program, so
 * they can be stored or passed on freely. The text is what the pages know an event by, so a change
 * here needs the same change there.
 */
#pragma once
// Every event the back end pushes to the pages, named once. The front end's
// typed map (web/src/shared/events.ts) lists the same names; a test keeps the
// two lists equal.

#include <array>
#include <string_view>

namespace tolvane::events {

inline constexpr std::string_view kIndexChanged = "index-changed";
inline constexpr std::string_view kInboxChanged = "inbox-changed";
inline constexpr std::string_view kDeliveriesChanged = "deliveries-changed";
inline constexpr std::string_view kLiveChanged = "live-changed";
inline constexpr std::string_view kScanStarted = "scan-started";
inline constexpr std::string_view kRootScanned = "root-scanned";
inline constexpr std::string_view kScanFinished = "scan-finished";
inline constexpr std::string_view kDiscoverProgress = "discover-progress";
inline constexpr std::string_view kBackupProgress = "backup-progress";
inline constexpr std::string_view kDeliverProgress = "deliver-progress";
inline constexpr std::string_view kThemeChanged = "theme-changed";
inline constexpr std::string_view kNavigate = "navigate";
inline constexpr std::string_view kAssistantMode = "assistant-mode";
inline constexpr std::string_view kAssistantVisible = "assistant-visible";
inline constexpr std::string_view kAssistantArrive = "assistant-arrive";
inline constexpr std::string_view kAssistantBehaviour = "assistant-behaviour";
inline constexpr std::string_view kAssistantShortcut = "assistant-shortcut";

// A new constant has to be entered here by hand: it compiles without that, but code walking kAll
// would not see it. The array's size follows from its entries.
inline constexpr std::array kAll = {
    kIndexChanged,  kInboxChanged,     kDeliveriesChanged, kLiveChanged,        kScanStarted,       kRootScanned,
    kScanFinished,  kDiscoverProgress, kBackupProgress,    kDeliverProgress,    kThemeChanged,      kNavigate,
    kAssistantMode, kAssistantVisible, kAssistantArrive,   kAssistantBehaviour, kAssistantShortcut,
};

}  // namespace tolvane::events
