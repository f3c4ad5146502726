#pragma once
// How the process's memory allocator is set up at start.

namespace tolvane::platform {

// The allocator's pools shared by all threads. Answers are built on many
// short-lived threads (the hosts' request threads, the blocking pool); with
// a pool per thread, memory freed after a large answer stays in that
// thread's pool and the process keeps growing call after call.
inline constexpr int kAllocatorArenas = 2;

// Bounds the allocator to kAllocatorArenas pools. Call before threads start.
void bound_allocator_arenas();

}  // namespace tolvane::platform
