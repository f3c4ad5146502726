#include "platform/allocator.h"

#include <malloc.h>

namespace tolvane::platform {

void bound_allocator_arenas() {
    // A refusal leaves glibc's default, which only costs memory.
    static_cast<void>(::mallopt(M_ARENA_MAX, kAllocatorArenas));
}

}  // namespace tolvane::platform
