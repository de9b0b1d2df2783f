// Handing back to the system what the heap keeps after a large piece of work.
#pragma once

namespace quorvel {

// Every thread keeps a heap of its own, and what a scan's walks or a copy's workers freed stays
// in theirs, where the next piece of work, on other threads, cannot reuse it: the free pages of
// all of them go back to the system here. Takes a few milliseconds on a large heap.
void return_freed_memory();

}  // namespace quorvel
