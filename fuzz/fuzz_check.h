// What every fuzz target checks its properties with: a broken property stops
// the run at once, so libFuzzer keeps the input that broke it.
#pragma once

inline void require(bool condition) {
    if (!condition) __builtin_trap();
}
