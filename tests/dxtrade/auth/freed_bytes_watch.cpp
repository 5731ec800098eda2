#include "freed_bytes_watch.hpp"

#include <malloc.h>
#include <string.h>

#include <cstdlib>
#include <new>

// This program's operator new and delete: malloc and free, with a look at
// each block before it goes. Every form that the sanitizers would otherwise
// pair with their own allocator is replaced, so new and delete always match.

namespace {

thread_local std::string_view t_secret;
thread_local int t_hits = 0;

void look_at(void* p) noexcept {
    if (p == nullptr || t_secret.empty()) return;
    const std::size_t size = ::malloc_usable_size(p);
    if (::memmem(p, size, t_secret.data(), t_secret.size()) != nullptr) ++t_hits;
}

void* allocate(std::size_t n) {
    if (n == 0) n = 1;
    for (;;) {
        if (void* p = std::malloc(n)) return p;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void release(void* p) noexcept {
    look_at(p);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace velquor::testing {

FreedBytesWatch::FreedBytesWatch(std::string_view secret) {
    t_hits = 0;
    t_secret = secret;
}

FreedBytesWatch::~FreedBytesWatch() { t_secret = {}; }

int FreedBytesWatch::hits() const { return t_hits; }

}  // namespace velquor::testing
