// The PE line reader on any bytes: the first four give the address looked
// up (relative to the image base), the rest is the image file. The sections
// it finds and the names it returns lie inside the image; a row or call
// site it finds names a file.
#include "crash/pe_lines.hpp"
#include "fuzz_check.hpp"

#include <array>

namespace {

bool Inside(const void* begin, std::size_t size, const std::uint8_t* image, std::size_t imageSize) {
    const auto* first = static_cast<const std::uint8_t*>(begin);
    return size == 0 || (first >= image && first + size <= image + imageSize);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < 4)
        return 0;
    const std::uint64_t rva =
        bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint64_t{bytes[3]} << 24);
    const std::span<const std::uint8_t> image(bytes + 4, size - 4);

    tarnix::PeDebugSections sections;
    if (!tarnix::FindPeDebugSections(image, sections))
        return 0;
    for (std::span<const std::uint8_t> section :
         {sections.line, sections.lineStr, sections.str, sections.info, sections.abbrev,
          sections.ranges, sections.rngLists})
        FUZZ_CHECK(Inside(section.data(), section.size(), image.data(), image.size()));

    // The address asked, and the same one as a return address would give it.
    for (std::uint64_t address : {rva, rva + 1}) {
        tarnix::DebugSourceLine line;
        if (!tarnix::FindDebugSourceLine(sections, address, line))
            continue;
        FUZZ_CHECK(!line.file.empty());
        for (std::string_view part : {line.compDir, line.directory, line.file})
            FUZZ_CHECK(Inside(part.data(), part.size(), image.data(), image.size()));
        FUZZ_CHECK(tarnix::DebugSourcePath(line).size() >= line.file.size());
    }

    std::array<tarnix::DebugSourceLine, 4> sites;
    const std::size_t count = tarnix::FindInlinedCallSites(sections, rva, sites);
    FUZZ_CHECK(count <= sites.size());
    for (std::size_t i = 0; i < count; ++i) {
        FUZZ_CHECK(!sites[i].file.empty());
        for (std::string_view part : {sites[i].compDir, sites[i].directory, sites[i].file})
            FUZZ_CHECK(Inside(part.data(), part.size(), image.data(), image.size()));
    }
    return 0;
}
