// Owners of password text and bytes. Every buffer they release, including the
// ones a string drops when it grows, is overwritten with zeros first, and so is
// the in-object buffer of short strings when the owner is destroyed or moved from.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace norvex {

// Overwrites memory in a way the optimiser may not drop.
inline void secure_zero(void* p, std::size_t n) {
    volatile unsigned char* b = static_cast<volatile unsigned char*>(p);
    while (n--) *b++ = 0;
}

template <class T>
struct ZeroingAllocator {
    using value_type = T;
    ZeroingAllocator() noexcept = default;
    template <class U>
    ZeroingAllocator(const ZeroingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        secure_zero(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }
    template <class U>
    bool operator==(const ZeroingAllocator<U>&) const noexcept { return true; }
};

// A string of secret characters. Not copyable by accident: use clone().
template <class CharT, class Alloc = ZeroingAllocator<CharT>>
class BasicSecret {
public:
    using String = std::basic_string<CharT, std::char_traits<CharT>, Alloc>;

    BasicSecret() = default;
    explicit BasicSecret(std::basic_string_view<CharT> text) : s_(text.begin(), text.end()) {}
    BasicSecret(const BasicSecret&) = delete;
    BasicSecret& operator=(const BasicSecret&) = delete;
    BasicSecret(BasicSecret&& other) noexcept : s_(std::move(other.s_)) { other.wipe(); }
    BasicSecret& operator=(BasicSecret&& other) noexcept {
        if (this != &other) {
            wipe();
            s_ = std::move(other.s_);
            other.wipe();
        }
        return *this;
    }
    ~BasicSecret() { wipe(); }

    BasicSecret clone() const { return BasicSecret(view()); }

    std::basic_string_view<CharT> view() const { return {s_.data(), s_.size()}; }
    // Mutable access for building the secret in place; growth goes through the
    // zeroing allocator, so no stale copy is left behind.
    String& str() { return s_; }
    const String& str() const { return s_; }
    std::size_t size() const { return s_.size(); }
    bool empty() const { return s_.empty(); }

    // Zeroes every character the string can hold, then empties it.
    void wipe() noexcept {
        s_.resize(s_.capacity());
        secure_zero(s_.data(), s_.size() * sizeof(CharT));
        s_.clear();
    }

private:
    String s_;
};

using SecretString = BasicSecret<char>;      // UTF-8
using SecretU16 = BasicSecret<char16_t>;     // UTF-16
using SecretBytes = std::vector<unsigned char, ZeroingAllocator<unsigned char>>;

}  // namespace norvex
