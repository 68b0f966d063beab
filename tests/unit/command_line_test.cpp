// Each argument quoted for the Windows command line comes back as the same
// one argument: the cases of CommandLineToArgvW's rules that break naive
// quoting (quotes, backslashes before a quote or at the end, blanks, empty).
#include "core/platform/command_line.hpp"

#include <gtest/gtest.h>

namespace tarnix {
namespace {

TEST(WindowsCommandLine, QuotesEachArgumentForTheRulesThatSplitIt) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"C:\\a\\b.flv", "C:\\a\\b.flv"}, // backslashes alone are literal
        {"", "\"\""},
        {"with space", "\"with space\""},
        {"tab\there", "\"tab\there\""},
        {"a\"b", "\"a\\\"b\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},                   // a backslash before a quote
        {"C:\\with space\\", "\"C:\\with space\\\\\""}, // before the closing quote
        {"\\\\server\\share name", "\"\\\\server\\share name\""},
        {"\" -y evil.avi", "\"\\\" -y evil.avi\""},
        {"Клип „от“", "\"Клип „от“\""},
    };
    for (const auto& [argument, quoted] : cases)
        EXPECT_EQ(QuoteWindowsArgument(argument), quoted) << argument;
}

TEST(WindowsCommandLine, QuotesTheProgramWithoutEscaping) {
    EXPECT_EQ(WindowsCommandLine({"C:\\Program Files\\ffmpeg.exe", "-i", "a b.flv", ""}),
              "\"C:\\Program Files\\ffmpeg.exe\" -i \"a b.flv\" \"\"");
}

} // namespace
} // namespace tarnix
