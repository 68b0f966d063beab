// The INI reader on any file contents: every key it lists can be read back,
// values come trimmed and as well-formed UTF-8 on one line.
#include "core/config/ini.hpp"
#include "fuzz_check.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using tarnix::fuzz::AsText;
using tarnix::fuzz::IsValidUtf8;

// One file per process, in memory where the system offers it: the file is
// rewritten for every input.
const std::filesystem::path& ScratchFile() {
    static const std::filesystem::path path =
        (std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                   : std::filesystem::temp_directory_path()) /
        ("tarnix-fuzz-" + std::to_string(::getpid()) + ".ini");
    return path;
}

bool OnOneLine(std::string_view text) {
    return text.find_first_of("\r\n") == std::string_view::npos;
}

void CheckGroup(tarnix::IniFile& ini) {
    // A value never holds a line break, so this can only be the default.
    constexpr std::string_view kMissing = "\n";
    for (const std::string& key : ini.KeysOfGroup()) {
        FUZZ_CHECK(IsValidUtf8(key));
        FUZZ_CHECK(OnOneLine(key));
        const std::string value = ini.GetString(key, kMissing);
        FUZZ_CHECK(value != kMissing);
        FUZZ_CHECK(IsValidUtf8(value));
        FUZZ_CHECK(OnOneLine(value));
        if (!value.empty()) {
            FUZZ_CHECK(value.front() != ' ' && value.front() != '\t');
            FUZZ_CHECK(value.back() != ' ' && value.back() != '\t');
        }
        (void)ini.GetInt(key, 7);
    }
}

// The group names of a plain ASCII file, as its "[" lines give them.
std::vector<std::string> GroupNames(std::string_view input) {
    std::vector<std::string> names;
    for (unsigned char c : input)
        if (c >= 0x80)
            return {};
    std::size_t at = 0;
    while (at < input.size() && names.size() < 8) {
        std::size_t end = input.find_first_of("\r\n", at);
        if (end == std::string_view::npos)
            end = input.size();
        std::string_view line = input.substr(at, end - at);
        line.remove_prefix(std::min(line.size(), line.find_first_not_of(" \t")));
        if (line.starts_with("["))
            names.emplace_back(line.substr(1, line.find(']') - 1));
        at = end + 1;
    }
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view input = AsText(bytes, size);
    {
        std::ofstream file(ScratchFile(), std::ios::binary | std::ios::trunc);
        file.write(input.data(), static_cast<std::streamsize>(input.size()));
    }
    tarnix::IniFile ini;
    ini.Open(ScratchFile());
    FUZZ_CHECK(ini.SelectGroup(""));
    CheckGroup(ini);
    for (const std::string& name : GroupNames(input)) {
        FUZZ_CHECK(ini.SelectGroup(name));
        CheckGroup(ini);
    }
    // Nothing was written: closing leaves the file as it was.
    ini.Close();
    std::error_code error;
    FUZZ_CHECK(std::filesystem::file_size(ScratchFile(), error) == input.size());
    return 0;
}
