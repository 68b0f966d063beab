// Part of the PE images the line reader is tested on (see
// pe_lines_fixture.cpp and pe_lines_inline_fixture.cpp): functions whose
// lines lie in a second file, called or inlined.
#pragma once

extern volatile int gFixtureSink;

extern "C" inline int FixtureInHeader(int value) { // LINE: FixtureInHeader
    gFixtureSink = value;
    return value * 3;
}

// Always inlined, one into the other: the inlined store's code belongs to
// two call sites, this file's and pe_lines_inline_fixture.cpp's.
[[gnu::always_inline]] inline void FixtureInner(volatile int* target, int value) {
    asm volatile(".globl FixtureInlinedStore\nFixtureInlinedStore:");
    *target = value;
}

[[gnu::always_inline]] inline void FixtureOuter(volatile int* target, int value) {
    FixtureInner(target, value + 1); // CALL: FixtureOuter
}
