// Owners of password text and bytes. Every buffer they release, including the
// ones a string drops when it grows, is overwritten with zeros first, and so is
// the in-object buffer of short strings when the owner is destroyed or moved from.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace norvex {

// Overwrites memory in a way the optimiser may not drop.
inline void secure_zero(void* p, std::size_t n) {
    volatile unsigned char* b = static_cast<volatile unsigned char*>(p);
    while (n--) *b++ = 0;
}

// Zeroes all the characters an ordinary string can hold, for the few places
// where a secret arrives as one (a command-line word).
inline void secure_zero(std::string& s) {
    s.resize(s.capacity());
    secure_zero(s.data(), s.size());
    s.clear();
}

// Zeroes every block before handing it back to `Upstream` (stateless).
template <class T, class Upstream = std::allocator<T>>
struct ZeroingAllocator {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = ZeroingAllocator<U, typename std::allocator_traits<Upstream>::template rebind_alloc<U>>;
    };
    ZeroingAllocator() noexcept = default;
    template <class U, class V>
    ZeroingAllocator(const ZeroingAllocator<U, V>&) noexcept {}
    T* allocate(std::size_t n) { return Upstream{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        secure_zero(p, n * sizeof(T));
        Upstream{}.deallocate(p, n);
    }
    template <class U, class V>
    bool operator==(const ZeroingAllocator<U, V>&) const noexcept { return true; }
};

// A string of secret characters. Not copyable by accident: use clone().
template <class CharT, class Alloc = ZeroingAllocator<CharT>>
class BasicSecret {
public:
    using String = std::basic_string<CharT, std::char_traits<CharT>, Alloc>;

    BasicSecret() { new (&s_) String(); }
    explicit BasicSecret(std::basic_string_view<CharT> text) { new (&s_) String(text.begin(), text.end()); }
    BasicSecret(const BasicSecret&) = delete;
    BasicSecret& operator=(const BasicSecret&) = delete;
    BasicSecret(BasicSecret&& other) noexcept {
        new (&s_) String(std::move(other.s_));
        other.wipe();
    }
    BasicSecret& operator=(BasicSecret&& other) noexcept {
        if (this != &other) {
            wipe();
            s_ = std::move(other.s_);
            other.wipe();
        }
        return *this;
    }
    ~BasicSecret() { scrub(); }

    BasicSecret clone() const { return BasicSecret(view()); }

    std::basic_string_view<CharT> view() const { return {s_.data(), s_.size()}; }
    // Mutable access for building the secret in place; growth goes through the
    // zeroing allocator, so no stale copy is left behind.
    String& str() { return s_; }
    const String& str() const { return s_; }
    std::size_t size() const { return s_.size(); }
    bool empty() const { return s_.empty(); }

    // Zeroes and releases everything the string held, then empties it.
    void wipe() noexcept {
        scrub();
        new (&s_) String();
    }

private:
    // Once a short string has grown onto the heap, its in-object buffer still
    // holds the characters it had before; the string's destructor leaves them
    // there. So the whole object is zeroed after the string is destroyed (the
    // heap buffer is zeroed by the allocator).
    void scrub() noexcept {
        s_.resize(s_.capacity());
        secure_zero(s_.data(), s_.size() * sizeof(CharT));
        s_.~String();
        secure_zero(&s_, sizeof(String));
    }

    union {
        String s_;
    };
};

using SecretString = BasicSecret<char>;      // UTF-8
using SecretU16 = BasicSecret<char16_t>;     // UTF-16
using SecretBytes = std::vector<unsigned char, ZeroingAllocator<unsigned char>>;

}  // namespace norvex
