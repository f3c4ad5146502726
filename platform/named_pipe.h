#pragma once
// Named pipes that another program serves, such as Audacity's scripting
// pipes. Opening never waits for the other side: a pipe nobody serves is
// an error at once.

#include <filesystem>

#include "platform/pipe_stream.h"

namespace tolvane::platform {

// Opens the pipe at `path` for writing. It must be a pipe owned by this
// user (a link, a file or another user's pipe is refused) that someone has
// open for reading. Throws Error with the system's text.
PipeWriter open_named_pipe_for_writing(const std::filesystem::path& path);
// Opens the pipe at `path`, under the same rules, for reading; it need not
// have a writer yet. Throws Error with the system's text.
PipeReader open_named_pipe_for_reading(const std::filesystem::path& path);

}  // namespace tolvane::platform
