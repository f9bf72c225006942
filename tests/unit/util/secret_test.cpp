// The owners of password bytes leave nothing of a password behind: neither in
// the heap blocks they release nor in their own storage (the in-object buffer
// of a short string). The secret types are instantiated here on a recording
// upstream allocator, so every block the zeroing allocator hands back is seen
// as it is at the moment of release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "util/secret.h"

namespace norvex {
namespace {

struct Release {
    std::vector<unsigned char> bytes;
};
std::vector<Release> released;  // every block released since the last reset

template <class T>
struct Recorder {
    using value_type = T;
    Recorder() noexcept = default;
    template <class U>
    Recorder(const Recorder<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        auto* b = reinterpret_cast<const unsigned char*>(p);
        released.push_back({std::vector<unsigned char>(b, b + n * sizeof(T))});
        std::allocator<T>{}.deallocate(p, n);
    }
    template <class U>
    bool operator==(const Recorder<U>&) const noexcept { return true; }
};

using Secret8 = BasicSecret<char, ZeroingAllocator<char, Recorder<char>>>;
using Secret16 = BasicSecret<char16_t, ZeroingAllocator<char16_t, Recorder<char16_t>>>;
using Bytes = std::vector<unsigned char, ZeroingAllocator<unsigned char, Recorder<unsigned char>>>;

// 40 characters, so a secret built from it starts in the in-object buffer and
// moves to the heap twice on the way.
const std::string kPassword = "Tr0ub4dor&3-correct-horse-battery-staple";
const std::u16string kPassword16(kPassword.begin(), kPassword.end());

std::string_view bytes_of(const auto& s) {
    return {reinterpret_cast<const char*>(s.data()), s.size() * sizeof(s[0])};
}

// True when any 4 consecutive bytes of the password appear in the region.
bool leaks(std::string_view region, std::string_view password) {
    for (std::size_t i = 0; i + 4 <= password.size(); ++i)
        if (region.find(password.substr(i, 4)) != std::string_view::npos) return true;
    return false;
}

bool all_zero(std::string_view region) {
    return std::all_of(region.begin(), region.end(), [](char c) { return c == 0; });
}

void expect_releases_zeroed() {
    for (const auto& r : released) EXPECT_TRUE(all_zero(bytes_of(r.bytes))) << "a released block holds data";
}

// Raw storage for one secret, so its bytes can be inspected after it is gone.
template <class Secret>
struct Slot {
    alignas(Secret) unsigned char raw[sizeof(Secret)];
    Secret& operator*() { return *std::launder(reinterpret_cast<Secret*>(raw)); }
    Secret& make() { return *new (raw) Secret(); }
    void destroy() { (**this).~Secret(); }
    std::string_view bytes() const { return {reinterpret_cast<const char*>(raw), sizeof raw}; }
};

// Builds the password one character at a time, as a console read does, so the
// string starts short and reallocates as it grows.
template <class Secret, class Text>
void grow(Secret& s, const Text& text) {
    for (auto c : text) s.str().push_back(c);
}

template <class Secret>
class SecretMemory : public ::testing::Test {
protected:
    void SetUp() override { released.clear(); }
    static const auto& password() {
        if constexpr (std::is_same_v<Secret, Secret8>) return kPassword;
        else return kPassword16;
    }
    static std::string_view password_bytes() { return bytes_of(password()); }
};
using SecretTypes = ::testing::Types<Secret8, Secret16>;
TYPED_TEST_SUITE(SecretMemory, SecretTypes);

TYPED_TEST(SecretMemory, GrowthAndDestructionLeaveNoPasswordBytes) {
    Slot<TypeParam> slot;
    grow(slot.make(), this->password());
    ASSERT_EQ((*slot).view(), this->password());
    EXPECT_GE(released.size(), 1u) << "growth released no block";
    slot.destroy();
    EXPECT_TRUE(all_zero(slot.bytes())) << "the object's own storage still holds data";
    expect_releases_zeroed();
}

TYPED_TEST(SecretMemory, ShortSecretLeavesNothingInTheObject) {
    Slot<TypeParam> slot;
    grow(slot.make(), this->password().substr(0, 5));
    ASSERT_TRUE(leaks(slot.bytes(), this->password_bytes()));  // the probe sees the in-object buffer
    slot.destroy();
    EXPECT_TRUE(all_zero(slot.bytes()));
    expect_releases_zeroed();
}

TYPED_TEST(SecretMemory, MovedFromAndWipedSecretsHoldNoPasswordBytes) {
    for (std::size_t length : {std::size_t{5}, this->password().size()}) {
        SCOPED_TRACE(length);
        auto text = this->password().substr(0, length);
        Slot<TypeParam> from, to, assigned;
        grow(from.make(), text);
        new (to.raw) TypeParam(std::move(*from));
        EXPECT_EQ((*to).view(), text);
        EXPECT_TRUE((*from).empty());
        EXPECT_FALSE(leaks(from.bytes(), this->password_bytes())) << "move construction";

        // Assigning over a secret releases what it held before.
        grow(assigned.make(), this->password());
        *assigned = std::move(*to);
        EXPECT_EQ((*assigned).view(), text);
        EXPECT_FALSE(leaks(to.bytes(), this->password_bytes())) << "move assignment";

        (*assigned).wipe();
        EXPECT_TRUE((*assigned).empty());
        EXPECT_FALSE(leaks(assigned.bytes(), this->password_bytes())) << "wipe";

        from.destroy();
        to.destroy();
        assigned.destroy();
        EXPECT_TRUE(all_zero(from.bytes()) && all_zero(to.bytes()) && all_zero(assigned.bytes()));
    }
    expect_releases_zeroed();
}

TYPED_TEST(SecretMemory, CloneIsIndependent) {
    TypeParam a;
    grow(a, this->password());
    TypeParam b = a.clone();
    a.wipe();
    EXPECT_EQ(b.view(), this->password());
}

TEST(SecretBytes, GrowthAndDestructionReleaseOnlyZeroedBlocks) {
    released.clear();
    {
        Bytes blob;
        for (char c : kPassword) blob.push_back(static_cast<unsigned char>(c));
        blob.clear();  // keeps the capacity: the bytes stay until release
    }
    EXPECT_GE(released.size(), 3u);
    expect_releases_zeroed();
}

}  // namespace
}  // namespace norvex
