#pragma once
// File and folder names made from text the user typed.

#include <string>
#include <string_view>

namespace tolvane {

// A name every supported file system accepts for one file or folder:
// characters Windows forbids (" * / : < > ? \ |) become "-", control
// characters become spaces, white space goes at both ends and dots at the
// end, reserved device names (CON, PRN, AUX, NUL, COM1-9, LPT1-9, before the
// first dot) get "_" appended, and an empty name becomes "Untitled". Never
// fails, never empty, and never "." or "..".
std::string sanitize_file_name(std::string_view text);

}  // namespace tolvane
