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

} // namespace

THugePageHeap::THugePageHeap(size_t expectedBytes) {
    if (expectedBytes < SmallestBuild || !HugePagesOffered())
        return;
    // A block this large comes from mmap until one such block has been freed; from then on it
    // comes from the heap, which is where the build's objects are.
    std::free(TakeBlock(BlockSize));
    active_ = true;
    AdviseAhead();
}

bool THugePageHeap::UsedUp() const {
    if (mainArena_)
        return ::sbrk(0) != heapEnd_;
    // Builds take a little more memory than their input; half a block leaves room for twice that.
    return sinceAdvice_ >= BlockSize / 2;
}

void THugePageHeap::AdviseAhead() {
    sinceAdvice_ = 0;
    // Taken from the heap's free end, the block starts where the next objects would have gone
    // and stretches the heap a block beyond them, in one step.
    void* block = TakeBlock(BlockSize);
    if (!block) {
        active_ = false;
        return;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const auto brk = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    mainArena_ = start < brk && brk - start >= BlockSize && brk - start < 2 * BlockSize;
    // Only whole pages that lie inside the block, which is ours until it is freed.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (start + page - 1) & ~(page - 1);
    const std::uintptr_t end = (start + BlockSize) & ~(page - 1);
    if (end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    // Freed, it joins the heap's free end again, untouched but for its headers; the heap keeps
    // it, as the raised threshold lets the free end grow to twice the block before it is trimmed.
    std::free(block);
    heapEnd_ = ::sbrk(0);
}
