// Part of the PE image the line reader is tested on (see
// pe_lines_fixture.cpp): a function whose lines lie in a second file.
#pragma once

extern volatile int gFixtureSink;

extern "C" inline int FixtureInHeader(int value) { // LINE: FixtureInHeader
    gFixtureSink = value;
    return value * 3;
}
