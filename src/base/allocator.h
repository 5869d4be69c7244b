// How the C library's allocator treats the large blocks a run frees.
#pragma once

namespace lumetry {

// Keeps the blocks a photo's decode frees (a progressive JPEG's coefficients are tens of
// megabytes) for the next photo, instead of handing them back to the system and having every
// page of the next photo's blocks faulted in and cleared afresh. Peak memory stays what the
// largest photo needs. Call once, early in main, before any thread starts.
void KeepFreedBlocksForReuse();

// Gives the system back what has been freed and kept: for a program that stays open, once a
// run is over.
void ReleaseFreedBlocks();

}  // namespace lumetry
