// How the desktop host's process keeps its heap.
#pragma once

namespace vantrel::app {

/// Limits the C library's heap to two arenas. The renderer's and encoder's worker threads
/// otherwise each take an arena of their own, and what an export frees there stays mapped: a
/// second export in the same process then held about 90 MB more than the first, at no gain in
/// speed. Blocks of 1 MB and more are always mapped on their own, so that they go back to the
/// system when freed. Call once at the start of the process, before threads start.
void limitHeapArenas();

}  // namespace vantrel::app
