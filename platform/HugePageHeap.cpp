#include "platform/HugePageHeap.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVANE_FOREIGN_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CORVANE_FOREIGN_MALLOC 1
#endif
#endif

namespace {

// "never" leaves advice unheard; "always" still wants the heap to grow in whole huge pages.
bool HugePagesOffered() {
#ifdef CORVANE_FOREIGN_MALLOC
    // A sanitizer's allocator keeps freed blocks in quarantine instead of handing them on.
    return false;
#else
    static const bool offered = [] {
        std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
        std::string modes;
        std::getline(in, modes);
        return modes.find("[always]") != std::string::npos ||
               modes.find("[madvise]") != std::string::npos;
    }();
    return offered;
#endif
}

// A block that the compiler may not leave out: malloc and free in a pair otherwise fold away.
void* TakeBlock(size_t size) {
    void* block = std::malloc(size);
    asm volatile("" : : "r"(block) : "memory");
    return block;
}

// Where glibc keeps the heaps of the arenas other than the main one.
constexpr std::uintptr_t ArenaHeapSize = std::uintptr_t{64} << 20;

std::uintptr_t ArenaHeapOf(std::uintptr_t address) {
    return address & ~(ArenaHeapSize - 1);
}

// How close to a block's end, or to an arena heap's end, the build may get before the next block
// is taken: a piece of input builds far less than this.
constexpr std::uintptr_t Margin = std::uintptr_t{1} << 20;
// Less room than this left in an arena heap is not worth a block.
constexpr std::uintptr_t SmallestBlock = std::uintptr_t{4} << 20;

bool InMainHeap(std::uintptr_t address) {
    const auto end = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    return address < end && end - address < (std::uintptr_t{1} << 40);
}

} // namespace

THugePageHeap::THugePageHeap(size_t expectedBytes) {
    if (expectedBytes < SmallestBuild || !HugePagesOffered())
        return;
    // A block this large comes from mmap until one such block has been freed; from then on it
    // comes from the heap, which is where the build's objects are.
    std::free(TakeBlock(BlockSize));
    // Which arena this thread allocates from shows in a block too large for its private caches.
    void* probe = TakeBlock(4096);
    if (!probe)
        return;
    const auto at = reinterpret_cast<std::uintptr_t>(probe);
    mainArena_ = InMainHeap(at);
    std::free(probe);
    active_ = true;
    AdviseAhead(at);
}

bool THugePageHeap::UsedUp(std::uintptr_t recent) const {
    if (mainArena_)
        return ::sbrk(0) != heapEnd_;
    if (recent == 0)
        return false;
    if (ArenaHeapOf(recent) != ArenaHeapOf(blockStart_))
        return sinceAdvice_ >= Margin; // a new heap, or an old object used again
    return recent >= blockEnd_ - Margin && recent < blockEnd_ + Margin;
}

void THugePageHeap::AdviseAhead(std::uintptr_t recent) {
    sinceAdvice_ = 0;
    size_t size = BlockSize;
    if (!mainArena_) {
        // A block that does not fit into the heap would make malloc look for it in another arena.
        blockStart_ = recent;
        blockEnd_ = ArenaHeapOf(recent) + ArenaHeapSize;
        const std::uintptr_t room = blockEnd_ - recent;
        if (room < SmallestBlock + Margin)
            return;
        if (room - Margin < size)
            size = room - Margin;
    }
    // Taken from the heap's free end, the block starts where the next objects would have gone
    // and stretches the heap a block beyond them, in one step.
    void* block = TakeBlock(size);
    if (!block) {
        active_ = false;
        return;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    blockStart_ = start;
    blockEnd_ = start + size;
    // Only whole pages that lie inside the block, which is ours until it is freed.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (start + page - 1) & ~(page - 1);
    const std::uintptr_t end = (start + size) & ~(page - 1);
    if (end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    // Freed, it joins the heap's free end again, untouched but for its headers; the heap keeps
    // it, as the raised threshold lets the free end grow to twice the block before it is trimmed.
    std::free(block);
    heapEnd_ = ::sbrk(0);
}
