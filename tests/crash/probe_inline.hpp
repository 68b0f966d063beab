// A function that is always inlined, from a file that is not in the probe's
// source table: a fault inside it must be reported at its call site.
#pragma once

[[gnu::always_inline]] inline void StoreThrough(int* target, int value) {
    *target = value;
}
