// The source of a second Windows image for the tests of the PE line reader,
// compiled with -O2 (and -g, no C runtime, never run): the store of
// FixtureInner is inlined through FixtureOuter into FixtureInlinedCaller. A
// call the tests look for carries a "CALL: NAME" marker.
#include "pe_lines_fixture.hpp"

volatile int gFixtureSink;

extern "C" [[gnu::noinline]] void FixtureInlinedCaller(volatile int* target) {
    gFixtureSink = 5;
    FixtureOuter(target, 9); // CALL: FixtureInlinedCaller
    gFixtureSink = 6;
}

extern "C" void FixtureStart() {
    FixtureInlinedCaller(&gFixtureSink);
}
