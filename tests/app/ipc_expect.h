#pragma once
// Calls to the browser host's command endpoint that a test expects to be
// answered (200) or refused (400), with the body shown when they are not.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/tolvane_process.h"

namespace tolvane::testing {

// The answer's JSON; null when the call was not answered with 200.
inline Json ipc_ok(const BrowserAddress& at, const std::string& command, const Json& args = Json::object()) {
    const HttpAnswer answer = call_ipc(at, command, args);
    EXPECT_EQ(answer.status, 200) << command << ": " << answer.body;
    return answer.status == 200 ? answer.json() : Json();
}

// The refusal's text.
inline std::string ipc_refused(const BrowserAddress& at, const std::string& command, const Json& args) {
    const HttpAnswer answer = call_ipc(at, command, args);
    EXPECT_EQ(answer.status, 400) << command << ": " << answer.body;
    return answer.body;
}

}  // namespace tolvane::testing
