#pragma once

// Replaces malloc and its kin in a test program, so that the program can
// watch its own allocations where no sanitizer owns malloc. Include it in
// one source of the program, after defining these three, which run inside
// the allocator and must allocate nothing:
//
//   namespace replacedmalloc {
//   void asked(size_t bytes);                // before each allocation
//   void made(const void* block, size_t bytes);  // after it (block may be null)
//   void freed(const void* block);          // before a block is freed or moved
//   }

#include <cerrno>
#include <cstddef>
#include <cstdint>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t bytes) {
    replacedmalloc::asked(bytes);
    void* block = __libc_malloc(bytes);
    replacedmalloc::made(block, bytes);
    return block;
}
void* calloc(size_t count, size_t bytes) {
    const size_t total = bytes != 0 && count > SIZE_MAX / bytes ? SIZE_MAX : count * bytes;
    replacedmalloc::asked(total);
    void* block = __libc_calloc(count, bytes);
    replacedmalloc::made(block, total);
    return block;
}
void* realloc(void* block, size_t bytes) {
    replacedmalloc::asked(bytes);
    replacedmalloc::freed(block);
    void* moved = __libc_realloc(block, bytes);
    // A failed move leaves the block where it was.
    replacedmalloc::made(moved != nullptr || bytes == 0 ? moved : block, bytes);
    return moved;
}
void free(void* block) {
    replacedmalloc::freed(block);
    __libc_free(block);
}
void* memalign(size_t alignment, size_t bytes) {
    replacedmalloc::asked(bytes);
    void* block = __libc_memalign(alignment, bytes);
    replacedmalloc::made(block, bytes);
    return block;
}
void* aligned_alloc(size_t alignment, size_t bytes) { return memalign(alignment, bytes); }
int posix_memalign(void** out, size_t alignment, size_t bytes) {
    void* block = memalign(alignment, bytes);
    if (block == nullptr)
        return ENOMEM;
    *out = block;
    return 0;
}
}
