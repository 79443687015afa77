#pragma once
// Memory for large buffers (pixels, whole files). Large images and files take megabytes; on
// 4 KiB pages the first touch of each page costs a fault, which for a few megabytes takes
// longer than decoding them. Buffers of a megabyte and up are mapped at a 2 MiB boundary
// (already zero, faulted in lazily, so an untouched one costs no memory) and offered to the
// kernel for huge pages; smaller ones come from the heap.

#include <cstddef>
#include <cstdint>

namespace imglib::mem {

// At least `bytes` bytes, zeroed; null when memory runs out. `mapped` tells Release how the
// buffer was obtained.
uint8_t* Allocate(size_t bytes, bool& mapped);
// Gives back a buffer of Allocate (the same size and mark); null is ignored.
void Release(uint8_t* buffer, size_t bytes, bool mapped);

} // namespace imglib::mem
