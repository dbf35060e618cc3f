#pragma once
// How glibc's malloc is set up for this program's mix of threads and large buffers.

namespace kestrum {

// Called first thing in main(), before any thread starts; does nothing outside glibc.
void tuneAllocator();

} // namespace kestrum
