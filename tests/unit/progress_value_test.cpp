// "time=" values the converter never prints but a broken or hostile one
// might: none of them may become a position below zero or beyond any number.
#include "core/convert/convert.hpp"

#include <gtest/gtest.h>

namespace tarnix {
namespace {

TEST(ParseProgressTime, NegativeOrEndlessFieldsAreNoPosition) {
    const char* values[] = {
        "00:00:-2",       // a negative field inside the time of day
        "00:-1:30.5",     //
        "01:-0.5:00",     //
        "1e308:1e308:00", // fields whose sum is no finite number
        "00:1e308:1e308", //
    };
    for (const char* value : values)
        EXPECT_EQ(ParseProgressTime(value), std::nullopt) << value;

    ProgressReader reader;
    EXPECT_EQ(reader.Feed("time=00:00:01.00 time=00:00:-2 "), 1.0);
}

} // namespace
} // namespace tarnix
