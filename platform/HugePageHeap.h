// Lets a large build of many small objects (a workspace read from its store file) grow the heap
// in huge pages where the kernel allows them.
#pragma once

#include <cstddef>
#include <cstdint>

// Each first touch of a 4 KiB page costs a fault, and on a virtual machine a dear one: a
// 200 MB workspace touches some 50,000 pages, a third of the time of its load. The kernel backs
// memory with 2 MiB pages only where it was advised to and only for ranges that lie wholly inside
// a mapping, while malloc grows its heap a page or two at a time, just ahead of the objects it
// hands out. So a block reaching well beyond the heap's end is taken, advised and freed at once,
// and the objects that follow are carved from it in huge pages; once they have used it up, the
// next block follows. On the way malloc's dynamic mmap threshold rises to the block's size, as
// any free of a block that size would make it.
//
// Without transparent huge pages (or under a sanitizer's allocator) it does nothing. It works in
// whatever malloc arena the calling thread uses, the main one or a worker thread's.
class THugePageHeap {
public:
    // expectedBytes: about how much the build will allocate; a small build is left alone.
    explicit THugePageHeap(size_t expectedBytes);
    THugePageHeap(const THugePageHeap&) = delete;
    THugePageHeap& operator=(const THugePageHeap&) = delete;

    // Called as the build goes on, with the bytes of input used since the last call and an object
    // the build has just allocated (or null), which shows where in the heap it has got to.
    void Progress(size_t inputBytes, const void* recent) {
        if (!active_)
            return;
        sinceAdvice_ += inputBytes;
        if (UsedUp(reinterpret_cast<std::uintptr_t>(recent)))
            AdviseAhead(reinterpret_cast<std::uintptr_t>(recent));
    }

    // The block taken ahead of the heap; its own size must stay below the largest dynamic mmap
    // threshold (32 MiB), or freeing it would not raise the threshold and it would never come
    // from the heap. Malloc writes a header at its far end, which costs that huge page.
    static constexpr size_t BlockSize = size_t{30} << 20;
    static constexpr size_t SmallestBuild = size_t{8} << 20;

private:
    bool UsedUp(std::uintptr_t recent) const;
    void AdviseAhead(std::uintptr_t recent);

    bool active_ = false;
    // The main arena's heap is one stretch whose end sbrk tells. A worker thread's arena holds
    // its memory in heaps of 64 MiB, each aligned to its size: there the objects' addresses tell
    // when the block is used up and when the build has gone on to another heap.
    bool mainArena_ = false;
    const void* heapEnd_ = nullptr;
    std::uintptr_t blockStart_ = 0;
    std::uintptr_t blockEnd_ = 0;
    size_t sinceAdvice_ = 0;
};
