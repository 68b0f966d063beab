// Object literals as scripts write them, read without running the script:
// JSON with what JavaScript and JSON5 allow besides (unquoted keys, single
// quotes, trailing commas, comments, hexadecimal numbers, a leading "+").
// A value the reader cannot know (a variable, a call, a function, a string
// joined with "+") becomes null, so that the rest of the object still reads.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarnix {

// The bounds of one reading: a page's player set-up is a few levels deep and
// a few kilobytes long.
constexpr int kJson5MaxDepth = 32;
constexpr std::size_t kJson5MaxBytes = std::size_t{1} << 20;

struct Json5Text {
    std::string json;    // the value as strict JSON
    std::size_t end = 0; // just after the value in the text read
};

// The value that starts at `text` (after blanks and comments): an object, an
// array, a string, a number, true, false or null, as strict JSON. Nothing
// when it is none of these, is unclosed, nests deeper than kJson5MaxDepth or
// runs past kJson5MaxBytes.
std::optional<Json5Text> ReadJson5(std::string_view text);

} // namespace tarnix
