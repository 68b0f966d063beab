// The source of a small Windows image that the tests of the PE line reader
// look into: the test build compiles it with the mingw-w64 compiler (-g -O0,
// no C runtime, never run), once with each DWARF version. A line the tests
// look up carries a "LINE: NAME" marker, where NAME is a symbol of the
// image whose address lies on that line: a function (its first
// instruction) or a label put before a statement on the same line. Lines
// are kept as written (blank ones too): the tests count them.
// clang-format off
#include "pe_lines_fixture.hpp"

volatile int gFixtureSink;

extern "C" int FixtureAdd(int a, int b) { // LINE: FixtureAdd
    return a + b;
}

extern "C" int FixtureLoop(int count) { // LINE: FixtureLoop
    int total = 0;
    for (int i = 0; i < count; ++i) {
        asm volatile(".globl FixtureLoopBody\nFixtureLoopBody:"); total += i * gFixtureSink; // LINE: FixtureLoopBody
    }
    asm volatile(".globl FixtureLoopEnd\nFixtureLoopEnd:"); return total; // LINE: FixtureLoopEnd
}

// Far below the others, so that the line program advances the line a long
// way at once.
extern "C" void FixtureFarAway() {
    gFixtureSink = 1;























































































































































































































































    asm volatile(".globl FixtureFarLine\nFixtureFarLine:"); gFixtureSink = 2; // LINE: FixtureFarLine
}

extern "C" void FixtureStart() { // LINE: FixtureStart
    gFixtureSink = FixtureAdd(1, 2) + FixtureLoop(3) + FixtureInHeader(4);
    FixtureFarAway();
}
// clang-format on
