#pragma once
// Places of the machine that a run for end-to-end tests takes from the
// test's own folder instead, so that a test sees only what it set up,
// whatever else runs on the machine and whatever the machine allows. Each
// is named by an environment variable that counts only while test commands
// are on (see app/commands/test_commands.h); an unset or empty one leaves
// the machine's place.

#include <memory>
#include <string_view>

namespace tolvane {

// A folder laid out like /proc, read instead of it (the running DAWs).
inline constexpr std::string_view kTestProcessesVariable = "TOLVANE_TEST_PROCESSES";
// The folder of Audacity's scripting pipes, instead of /tmp.
inline constexpr std::string_view kTestAudacityPipesVariable = "TOLVANE_TEST_AUDACITY_PIPES";
// Resolve's installed folder, instead of /opt/resolve.
inline constexpr std::string_view kTestResolveVariable = "TOLVANE_TEST_RESOLVE";
// A file read instead of /etc/fstab.
inline constexpr std::string_view kTestFstabVariable = "TOLVANE_TEST_FSTAB";
// The watches each file watcher may hold, as if the system's budget were
// that small.
inline constexpr std::string_view kTestWatchBudgetVariable = "TOLVANE_TEST_WATCH_BUDGET";
// The bytes the index file may grow to, as if the disk were that small.
inline constexpr std::string_view kTestIndexBytesVariable = "TOLVANE_TEST_INDEX_BYTES";

// The places in force while it lives.
class TestPlaces {
public:
    virtual ~TestPlaces() = default;
};

// Takes the places the environment names; none when test commands are off.
// Call before the application is made: its probes read their places once.
std::unique_ptr<TestPlaces> take_test_places();

}  // namespace tolvane
