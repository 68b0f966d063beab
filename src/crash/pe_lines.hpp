// Source lines from the DWARF debug information inside a PE image file, the
// form gcc for Windows (mingw-w64) writes: .debug_line and its companions as
// sections of the .exe, long section names in the COFF string table. Pure
// bytes in, no system calls and no allocation on the lookup path, so the
// Windows crash reporter can use it on the bytes of its own .exe after a
// fault. Every read is bounds-checked: any input, however broken, gives
// "not found" at worst.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarnix {

// The debug sections of a PE image file, as views into its bytes. A section
// the file lacks (or whose bytes lie outside the file) is empty.
struct PeDebugSections {
    std::uint64_t imageBase = 0;            // the preferred load address the image was linked for
    std::span<const std::uint8_t> line;     // .debug_line
    std::span<const std::uint8_t> lineStr;  // .debug_line_str
    std::span<const std::uint8_t> str;      // .debug_str
    std::span<const std::uint8_t> info;     // .debug_info
    std::span<const std::uint8_t> abbrev;   // .debug_abbrev
    std::span<const std::uint8_t> ranges;   // .debug_ranges (DWARF 4 and older)
    std::span<const std::uint8_t> rngLists; // .debug_rnglists (DWARF 5)
};

// Finds the debug sections of `image` (the bytes of a whole .exe or .dll
// file). False when the bytes are no PE image or it has no .debug_line.
bool FindPeDebugSections(std::span<const std::uint8_t> image, PeDebugSections& sections);

// A row of a line table, with the names its file entry gives. The views
// point into the image's bytes.
struct DebugSourceLine {
    std::string_view compDir;   // the compilation's folder, for relative names
    std::string_view directory; // the file entry's directory; may be relative
    std::string_view file;      // the file entry's name; may be relative
    std::uint32_t line = 0;     // 0: code that belongs to no source line
};

// The row of .debug_line (DWARF 2 to 5) whose address range holds the
// instruction at `rva`, an address relative to the image base. False when
// no row covers it or the table that does is broken.
bool FindDebugSourceLine(const PeDebugSections& sections, std::uint64_t rva,
                         DebugSourceLine& found);

// The call sites of the inlined functions whose code holds the instruction
// at `rva`, innermost first, as .debug_info tells them: for code of a
// function inlined from another file, the lines of the function it was
// inlined into. At most out.size() of them; returns how many.
std::size_t FindInlinedCallSites(const PeDebugSections& sections, std::uint64_t rva,
                                 std::span<DebugSourceLine> out);

// The path a row names: the file's name when absolute, else completed with
// the directory, then with the compilation's folder.
std::string DebugSourcePath(const DebugSourceLine& line);

} // namespace tarnix
