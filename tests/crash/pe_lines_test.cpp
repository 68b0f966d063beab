// The reader of source lines in PE images: on images made here byte by
// byte (every opcode and form of a line table, broken headers and sections)
// and, where the mingw-w64 compiler is at hand, on images it made from
// pe_lines_fixture.cpp.
#include "crash/crash.hpp"
#include "crash/pe_lines.hpp"

#include <gtest/gtest.h>

#include <array>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tarnix {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint64_t kImageBase = 0x140000000;

// --- writing images ---------------------------------------------------------

struct Writer {
    Bytes bytes;
    Writer& U8(std::uint64_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    Writer& Le(std::uint64_t v, int size) {
        for (int i = 0; i < size; ++i)
            U8(v >> (8 * i));
        return *this;
    }
    Writer& U16(std::uint64_t v) { return Le(v, 2); }
    Writer& U32(std::uint64_t v) { return Le(v, 4); }
    Writer& U64(std::uint64_t v) { return Le(v, 8); }
    Writer& Uleb(std::uint64_t v) {
        do {
            const std::uint8_t low = v & 0x7F;
            v >>= 7;
            U8(low | (v != 0 ? 0x80 : 0));
        } while (v != 0);
        return *this;
    }
    Writer& Sleb(std::int64_t v) {
        for (;;) {
            const std::uint8_t low = v & 0x7F;
            v >>= 7;
            const bool done = (v == 0 && (low & 0x40) == 0) || (v == -1 && (low & 0x40) != 0);
            U8(low | (done ? 0 : 0x80));
            if (done)
                return *this;
        }
    }
    Writer& Str(std::string_view s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return U8(0);
    }
    Writer& Raw(const Bytes& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
};

// Overwrites `size` bytes at `at` with `value`, little-endian.
void Put(Bytes& image, std::size_t at, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i)
        image.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

struct Section {
    std::string name;
    Bytes bytes;
};

// Where the builder puts a section's header: the DOS header, the PE
// signature, the COFF header and a PE32+ optional header come first.
constexpr std::size_t kSectionHeaders = 0x40 + 4 + 20 + 240;

// A PE32+ image file with these sections; names longer than eight bytes go
// to the COFF string table, as the linker puts them.
Bytes MakeImage(const std::vector<Section>& sections) {
    std::string strings;
    std::vector<std::string> names;
    for (const Section& s : sections) {
        if (s.name.size() <= 8) {
            names.push_back(s.name);
        } else {
            names.push_back("/" + std::to_string(4 + strings.size()));
            strings += s.name + '\0';
        }
    }
    const std::size_t dataStart = (kSectionHeaders + 40 * sections.size() + 0x1FF) & ~0x1FFu;
    std::vector<std::size_t> offsets;
    std::size_t end = dataStart;
    for (const Section& s : sections) {
        offsets.push_back(end);
        end += (s.bytes.size() + 0x1FF) & ~0x1FFu;
    }
    const std::size_t stringTable = end;

    Writer w;
    w.U16(0x5A4D).Raw(Bytes(0x3A, 0)).U32(0x40);
    w.U32(0x00004550);
    w.U16(0x8664).U16(sections.size()).U32(0).U32(stringTable).U32(0).U16(240).U16(0x22);
    w.U16(0x20B).Raw(Bytes(22, 0)).U64(kImageBase).Raw(Bytes(240 - 32, 0));
    for (std::size_t i = 0; i < sections.size(); ++i) {
        Bytes name(8, 0);
        std::copy(names[i].begin(), names[i].end(), name.begin());
        w.Raw(name)
            .U32(sections[i].bytes.size())
            .U32(0x1000 * (i + 1))
            .U32((sections[i].bytes.size() + 0x1FF) & ~0x1FFu)
            .U32(offsets[i])
            .Raw(Bytes(16, 0));
    }
    for (std::size_t i = 0; i < sections.size(); ++i) {
        w.bytes.resize(offsets[i], 0);
        w.Raw(sections[i].bytes);
    }
    w.bytes.resize(stringTable, 0);
    w.U32(4 + strings.size()).Raw(Bytes(strings.begin(), strings.end()));
    return w.bytes;
}

// A line program, special opcodes counted for the header's parameters.
struct Program {
    std::uint8_t opcodeBase = 13;
    std::int8_t lineBase = -5;
    std::uint8_t lineRange = 14;
    Writer w;

    Program& SetAddress(std::uint64_t rva) {
        w.U8(0).Uleb(9).U8(2).U64(kImageBase + rva);
        return *this;
    }
    Program& EndSequence() {
        w.U8(0).Uleb(1).U8(1);
        return *this;
    }
    Program& Copy() {
        w.U8(1);
        return *this;
    }
    Program& AdvancePc(std::uint64_t n) {
        w.U8(2).Uleb(n);
        return *this;
    }
    Program& AdvanceLine(std::int64_t n) {
        w.U8(3).Sleb(n);
        return *this;
    }
    Program& SetFile(std::uint64_t n) {
        w.U8(4).Uleb(n);
        return *this;
    }
    Program& SetColumn(std::uint64_t n) {
        w.U8(5).Uleb(n);
        return *this;
    }
    Program& ConstAddPc() {
        w.U8(8);
        return *this;
    }
    Program& FixedAdvancePc(std::uint16_t n) {
        w.U8(9).U16(n);
        return *this;
    }
    Program& Special(int addressAdvance, int lineAdvance) {
        w.U8(opcodeBase + (lineAdvance - lineBase) + lineRange * addressAdvance);
        return *this;
    }
};

// One unit of .debug_line around a program.
struct LineTable {
    int version = 5;
    bool dwarf64 = false;
    std::uint8_t opcodeBase = 13;
    std::int8_t lineBase = -5;
    std::uint8_t lineRange = 14;
    Bytes entryTables; // the directory and file tables, as the version writes them
    Bytes program;

    static LineTable Of(int version, bool dwarf64 = false, std::uint8_t opcodeBase = 13) {
        LineTable table;
        table.version = version;
        table.dwarf64 = dwarf64;
        table.opcodeBase = opcodeBase;
        return table;
    }

    Bytes Encode() const {
        // The operand counts of the standard opcodes 1 to 12; a 13th, not
        // known to the reader, takes two.
        const std::uint8_t lengths[] = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 2};
        Writer header;
        header.U8(1); // minimum instruction length
        if (version >= 4)
            header.U8(1); // operations per instruction
        header.U8(1).U8(static_cast<std::uint8_t>(lineBase)).U8(lineRange).U8(opcodeBase);
        for (int i = 1; i < opcodeBase; ++i)
            header.U8(i <= 13 ? lengths[i - 1] : 0);
        header.Raw(entryTables);

        Writer unit;
        unit.U16(version);
        if (version >= 5)
            unit.U8(8).U8(0);
        unit.Le(header.bytes.size(), dwarf64 ? 8 : 4).Raw(header.bytes).Raw(program);
        Writer out;
        if (dwarf64)
            out.U32(0xFFFFFFFF).U64(unit.bytes.size());
        else
            out.U32(unit.bytes.size());
        return out.Raw(unit.bytes).bytes;
    }
};

enum : std::uint64_t {
    kPath = 1,
    kDirectoryIndex = 2,
    kMd5 = 5,
    kString = 0x08,
    kBlock = 0x09,
    kData1 = 0x0b,
    kData2 = 0x05,
    kData4 = 0x06,
    kData8 = 0x07,
    kData16 = 0x1e,
    kUdata = 0x0f,
    kStrp = 0x0e,
    kLineStrp = 0x1f,
};

// A DWARF 5 entry table: (content type, form) pairs, then each entry's
// values, already encoded.
Bytes EntryTable(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& formats,
                 const std::vector<Bytes>& entries) {
    Writer w;
    w.U8(formats.size());
    for (const auto& [type, form] : formats)
        w.Uleb(type).Uleb(form);
    w.Uleb(entries.size());
    for (const Bytes& e : entries)
        w.Raw(e);
    return w.bytes;
}

Bytes Cstr(std::string_view s) {
    return Writer{}.Str(s).bytes;
}
Bytes Num(std::uint64_t v, int size) {
    return Writer{}.Le(v, size).bytes;
}
Bytes Uleb(std::uint64_t v) {
    return Writer{}.Uleb(v).bytes;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The file tables that give file 1 as /src/a.cpp and file 2 as
// /src/inc/b.hpp, in the version's numbering.
Bytes TwoFiles(int version) {
    if (version >= 5)
        return Cat({EntryTable({{kPath, kString}}, {Cstr("/src"), Cstr("inc")}),
                    EntryTable({{kPath, kString}, {kDirectoryIndex, kUdata}},
                               {Cat({Cstr("a.cpp"), Uleb(0)}), Cat({Cstr("a.cpp"), Uleb(0)}),
                                Cat({Cstr("b.hpp"), Uleb(1)})})});
    Writer w;
    w.Str("/src").Str("/src/inc").U8(0);
    w.Str("a.cpp").Uleb(1).Uleb(0).Uleb(0);
    w.Str("b.hpp").Uleb(2).Uleb(0).Uleb(0).U8(0);
    return w.bytes;
}

struct Found {
    std::string path;
    std::uint32_t line;
    bool operator==(const Found&) const = default;
};

void PrintTo(const Found& f, std::ostream* out) {
    *out << f.path << ":" << f.line;
}

std::optional<Found> Look(const Bytes& image, std::uint64_t rva) {
    PeDebugSections sections;
    if (!FindPeDebugSections(image, sections))
        return std::nullopt;
    DebugSourceLine line;
    if (!FindDebugSourceLine(sections, rva, line))
        return std::nullopt;
    // Every view lies inside the image.
    for (std::string_view part : {line.compDir, line.directory, line.file}) {
        if (!part.empty()) {
            EXPECT_GE(reinterpret_cast<const std::uint8_t*>(part.data()), image.data());
            EXPECT_LE(reinterpret_cast<const std::uint8_t*>(part.data() + part.size()),
                      image.data() + image.size());
        }
    }
    return Found{DebugSourcePath(line), line.line};
}

// A program with two sequences that uses every standard opcode; with an
// opcode base of 14 it also holds opcode 13, which the reader does not
// know and skips by its operand count.
Program OpcodeProgram(std::uint8_t opcodeBase) {
    Program p;
    p.opcodeBase = opcodeBase;
    p.SetAddress(0x1000).AdvanceLine(9).Copy(); // 0x1000: line 10
    p.Special(4, 1);                            // 0x1004: line 11
    p.SetColumn(300);
    if (opcodeBase > 13)
        p.w.U8(13).Uleb(1u << 20).Uleb(7);
    p.ConstAddPc().AdvanceLine(-5).Copy();       // 0x1015: line 6
    p.FixedAdvancePc(0x20).SetFile(2).Copy();    // 0x1035: line 6 of file 2
    p.AdvancePc(0x10).EndSequence();             // ends at 0x1045
    p.SetAddress(0x2000).AdvanceLine(99).Copy(); // 0x2000: line 100,
    p.AdvanceLine(1).Copy();                     // and at once line 101
    p.Special(2, 1).AdvancePc(2).EndSequence();  // 0x2002: line 102, ends at 0x2004
    return p;
}

TEST(PeLines, FollowsEveryOpcodeOfTheLineProgram) {
    const std::optional<Found> none;
    const std::pair<std::uint64_t, std::optional<Found>> expected[] = {
        {0x0FFF, none},
        {0x1000, Found{"/src/a.cpp", 10}},
        {0x1003, Found{"/src/a.cpp", 10}},
        {0x1004, Found{"/src/a.cpp", 11}},
        {0x1014, Found{"/src/a.cpp", 11}}, // const_add_pc: 17 bytes on
        {0x1015, Found{"/src/a.cpp", 6}},
        {0x1034, Found{"/src/a.cpp", 6}},
        {0x1035, Found{"/src/inc/b.hpp", 6}},
        {0x1044, Found{"/src/inc/b.hpp", 6}},
        {0x1045, none}, // the end of a sequence is outside it
        {0x1FFF, none},
        {0x2000, Found{"/src/a.cpp", 101}}, // the last of two rows at one address
        {0x2001, Found{"/src/a.cpp", 101}},
        {0x2002, Found{"/src/a.cpp", 102}},
        {0x2003, Found{"/src/a.cpp", 102}},
        {0x2004, none},
    };
    for (int version : {2, 3, 4, 5}) {
        for (std::uint8_t opcodeBase : {10, 13, 14}) {
            for (bool dwarf64 : {false, true}) {
                SCOPED_TRACE(testing::Message() << "DWARF " << version << ", opcode base "
                                                << int(opcodeBase) << (dwarf64 ? ", 64-bit" : ""));
                LineTable table = LineTable::Of(version, dwarf64, opcodeBase);
                table.entryTables = TwoFiles(version);
                table.program = OpcodeProgram(opcodeBase).w.bytes;
                const Bytes image =
                    MakeImage({{".text", Bytes(16, 0xCC)}, {".debug_line", table.Encode()}});
                for (const auto& [rva, found] : expected) {
                    SCOPED_TRACE(testing::Message() << std::hex << rva);
                    EXPECT_EQ(Look(image, rva), found);
                }
            }
        }
    }
}

// A table of files in one form each: the path of file 1 of a one-row
// program at 0x1000, line 7.
TEST(PeLines, ReadsTheFileTableInEveryForm) {
    const Bytes lineStr = Cat({Cstr("unused"), Cstr("/work"), Cstr("deep/er"), Cstr("x.cpp")});
    const Bytes str = Cat({Cstr("/str"), Cstr("y.hpp")});
    const std::uint64_t work = 7, deeper = 13, xcpp = 21, strDir = 0, yhpp = 5;
    struct Case {
        const char* what;
        bool dwarf64;
        Bytes tables;
        const char* path;
    };
    const Bytes twoDirs = EntryTable({{kPath, kString}}, {Cstr("/d0"), Cstr("d1")});
    const Case cases[] = {
        {"strings, udata index", false,
         Cat({twoDirs,
              EntryTable({{kPath, kString}, {kDirectoryIndex, kUdata}},
                         {Cat({Cstr("f0.cpp"), Uleb(0)}), Cat({Cstr("f1.cpp"), Uleb(1)})})}),
         "/d0/d1/f1.cpp"},
        {"line_strp", false,
         Cat({EntryTable({{kPath, kLineStrp}}, {Num(work, 4), Num(deeper, 4)}),
              EntryTable({{kPath, kLineStrp}, {kDirectoryIndex, kData1}},
                         {Cat({Num(xcpp, 4), Num(0, 1)}), Cat({Num(xcpp, 4), Num(1, 1)})})}),
         "/work/deep/er/x.cpp"},
        {"line_strp, 64-bit offsets", true,
         Cat({EntryTable({{kPath, kLineStrp}}, {Num(work, 8), Num(deeper, 8)}),
              EntryTable({{kPath, kLineStrp}, {kDirectoryIndex, kData2}},
                         {Cat({Num(xcpp, 8), Num(0, 2)}), Cat({Num(xcpp, 8), Num(1, 2)})})}),
         "/work/deep/er/x.cpp"},
        {"strp and data4 index", false,
         Cat({EntryTable({{kPath, kStrp}}, {Num(strDir, 4)}),
              EntryTable({{kDirectoryIndex, kData4}, {kPath, kStrp}},
                         {Cat({Num(0, 4), Num(yhpp, 4)}), Cat({Num(0, 4), Num(yhpp, 4)})})}),
         "/str/y.hpp"},
        {"data8 index, an MD5 and a vendor block", false,
         Cat({twoDirs,
              EntryTable(
                  {{kPath, kString}, {kMd5, kData16}, {0x2001, kBlock}, {kDirectoryIndex, kData8}},
                  {Cat({Cstr("f0.cpp"), Bytes(16, 0xAB), Uleb(3), Bytes(3, 0), Num(0, 8)}),
                   Cat({Cstr("f1.cpp"), Bytes(16, 0), Uleb(200), Bytes(200, 0xFF), Num(1, 8)})})}),
         "/d0/d1/f1.cpp"},
        {"an absolute name", false,
         Cat({twoDirs,
              EntryTable({{kPath, kString}, {kDirectoryIndex, kUdata}},
                         {Cat({Cstr("f0.cpp"), Uleb(0)}), Cat({Cstr("/abs/f1.cpp"), Uleb(1)})})}),
         "/abs/f1.cpp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineTable table = LineTable::Of(5, c.dwarf64);
        table.entryTables = c.tables;
        Program p;
        p.SetAddress(0x1000).AdvanceLine(6).Copy().AdvancePc(8).EndSequence();
        table.program = p.w.bytes;
        const Bytes image = MakeImage(
            {{".debug_line", table.Encode()}, {".debug_line_str", lineStr}, {".debug_str", str}});
        EXPECT_EQ(Look(image, 0x1004), (Found{c.path, 7}));
    }
}

// A .debug_info of two compilation units, the second of them the one with
// the line table at offset 0 of .debug_line, in the version given.
Bytes TwoCompileUnits(int version, std::uint64_t compDirOffset) {
    Writer all;
    for (const auto& [stmtList, compDir] :
         {std::pair<std::uint64_t, std::uint64_t>{0x999, 0}, {0, compDirOffset}}) {
        Writer unit;
        unit.U16(version);
        if (version >= 5)
            unit.U8(1).U8(8).U32(0); // a compile unit, 8-byte addresses, abbreviations at 0
        else
            unit.U32(0).U8(8);
        unit.Uleb(1);                               // the abbreviation below
        unit.U8(4).Str("GNU C++").Le(0x1400001, 8); // language, producer, low_pc
        unit.Uleb(3).U8(0xAA).U8(0xBB).U8(0xCC);    // a location block
        unit.U32(compDir).U32(stmtList);            // comp_dir (strp), stmt_list
        unit.U8(0);
        all.U32(unit.bytes.size()).Raw(unit.bytes);
    }
    return all.bytes;
}

Bytes CompileUnitAbbreviations() {
    Writer w;
    w.Uleb(7).Uleb(0x2E).U8(0).Uleb(0x03).Uleb(kString).Uleb(0).Uleb(0); // another, unused
    w.Uleb(1).Uleb(0x11).U8(1);                                          // DW_TAG_compile_unit
    w.Uleb(0x13).Uleb(kData1).Uleb(0x25).Uleb(kString).Uleb(0x11).Uleb(0x01);
    w.Uleb(0x02).Uleb(kBlock).Uleb(0x1b).Uleb(kStrp).Uleb(0x10).Uleb(0x17);
    w.Uleb(0x39).Uleb(0x21).Sleb(-3); // an implicit constant: no bytes in the unit
    w.Uleb(0).Uleb(0).Uleb(0);
    return w.bytes;
}

// DWARF 4 names relative files against the compilation's folder, which only
// .debug_info gives.
TEST(PeLines, CompletesOldTablesWithTheCompilationFolder) {
    const Bytes str = Cat({Cstr("/wrong"), Cstr("/build")});
    for (int unitVersion : {3, 4, 5}) {
        SCOPED_TRACE(unitVersion);
        Writer tables;
        tables.Str("inc").Str("/abs").U8(0);
        tables.Str("a.cpp").Uleb(0).Uleb(0).Uleb(0);
        tables.Str("b.hpp").Uleb(1).Uleb(0).Uleb(0);
        tables.Str("c.hpp").Uleb(2).Uleb(0).Uleb(0).U8(0);
        LineTable table = LineTable::Of(4);
        table.entryTables = tables.bytes;
        Program p;
        p.SetAddress(0x1000).Copy().SetFile(2).Special(4, 1).SetFile(3).Special(4, 1);
        p.AdvancePc(4).EndSequence();
        table.program = p.w.bytes;
        const Bytes image = MakeImage({{".debug_line", table.Encode()},
                                       {".debug_info", TwoCompileUnits(unitVersion, 7)},
                                       {".debug_abbrev", CompileUnitAbbreviations()},
                                       {".debug_str", str}});
        EXPECT_EQ(Look(image, 0x1000), (Found{"/build/a.cpp", 1}));
        EXPECT_EQ(Look(image, 0x1004), (Found{"/build/inc/b.hpp", 2}));
        EXPECT_EQ(Look(image, 0x1008), (Found{"/abs/c.hpp", 3}));
    }
}

// --- inlined calls -------------------------------------------------------------

// A unit of .debug_info around an inlined call within an inlined call, in
// a function at 0x1000-0x1200, and one more in a function at 0x1800. The
// outer call's code is in two pieces, given by a range list at `ranges`
// (of .debug_rnglists for DWARF 5, .debug_ranges before), and the first
// function's sibling is `firstSibling` (0: the right one).
struct InlineUnit {
    Bytes info;
    Bytes abbrev;
};

InlineUnit InlinedCalls(int version, std::uint64_t ranges, std::uint64_t firstSibling = 0) {
    enum : std::uint64_t { kCompileUnit = 0x11, kSubprogram = 0x2e, kInlined = 0x1d };
    enum : std::uint64_t {
        kSibling = 0x01,
        kLowPc = 0x11,
        kHighPc = 0x12,
        kStmtList = 0x10,
        kRanges = 0x55,
        kCallFile = 0x58,
        kCallLine = 0x59,
        kAddr = 0x01,
        kRef4 = 0x13,
        kSecOffset = 0x17,
    };
    Writer abbrev;
    abbrev.Uleb(1).Uleb(kCompileUnit).U8(1);
    abbrev.Uleb(kLowPc).Uleb(kAddr).Uleb(kHighPc).Uleb(kData8).Uleb(kStmtList).Uleb(kSecOffset);
    abbrev.Uleb(0).Uleb(0);
    abbrev.Uleb(2).Uleb(kSubprogram).U8(1);
    abbrev.Uleb(kSibling).Uleb(kRef4).Uleb(kLowPc).Uleb(kAddr).Uleb(kHighPc).Uleb(kData4);
    abbrev.Uleb(0).Uleb(0);
    abbrev.Uleb(3).Uleb(kInlined).U8(1);
    abbrev.Uleb(kRanges).Uleb(kSecOffset).Uleb(kCallFile).Uleb(kData1).Uleb(kCallLine).Uleb(kUdata);
    abbrev.Uleb(0).Uleb(0);
    abbrev.Uleb(4).Uleb(kInlined).U8(0);
    abbrev.Uleb(kLowPc).Uleb(kAddr).Uleb(kHighPc).Uleb(kAddr).Uleb(kCallFile).Uleb(kData1);
    abbrev.Uleb(kCallLine).Uleb(kData2).Uleb(0).Uleb(0);
    abbrev.Uleb(0);

    // Offsets in the unit count from its length field: 4 bytes, then a
    // header of 8 (DWARF 5) or 7.
    Writer dies;
    dies.Uleb(1).U64(kImageBase + 0x1000).U64(0x1000).U32(0);
    dies.Uleb(2);
    const std::size_t siblingAt = dies.bytes.size();
    dies.U32(0).U64(kImageBase + 0x1000).U32(0x200);
    dies.Uleb(3).U32(ranges).U8(1).Uleb(30); // the outer call, at line 30 of file 1
    dies.Uleb(4).U64(kImageBase + 0x1014).U64(kImageBase + 0x1018).U8(2).U16(7);
    dies.U8(0).U8(0); // the ends of the outer call's and the function's children
    const std::size_t header = 4 + (version >= 5 ? 8 : 7);
    Put(dies.bytes, siblingAt, firstSibling != 0 ? firstSibling : header + dies.bytes.size(), 4);
    dies.Uleb(2).U32(0).U64(kImageBase + 0x1800).U32(0x100);
    dies.Uleb(4).U64(kImageBase + 0x1800).U64(kImageBase + 0x1810).U8(2).U16(99);
    dies.U8(0).U8(0);

    Writer unit;
    unit.U16(version);
    if (version >= 5)
        unit.U8(1).U8(8).U32(0);
    else
        unit.U32(0).U8(8);
    unit.Raw(dies.bytes);
    return {Writer{}.U32(unit.bytes.size()).Raw(unit.bytes).bytes, abbrev.bytes};
}

std::vector<Found> CallSites(const Bytes& image, std::uint64_t rva) {
    PeDebugSections sections;
    if (!FindPeDebugSections(image, sections))
        return {};
    std::array<DebugSourceLine, 8> sites;
    const std::size_t count = FindInlinedCallSites(sections, rva, sites);
    std::vector<Found> found;
    for (std::size_t i = 0; i < count; ++i)
        found.push_back({DebugSourcePath(sites[i]), sites[i].line});
    return found;
}

TEST(PeLines, NamesTheCallSitesOfInlinedCodeInnermostFirst) {
    // The outer call's code: 0x1010-0x1020 and 0x1100-0x1110.
    const Bytes basePairLength = Writer{}
                                     .U8(5) // a base other than the unit's
                                     .U64(kImageBase + 0x1008)
                                     .U8(4)
                                     .Uleb(0x08)
                                     .Uleb(0x18)
                                     .U8(7)
                                     .U64(kImageBase + 0x1100)
                                     .Uleb(0x10)
                                     .U8(0)
                                     .bytes;
    const Bytes startEndPairs = Writer{}
                                    .U8(6)
                                    .U64(kImageBase + 0x1010)
                                    .U64(kImageBase + 0x1020)
                                    .U8(6)
                                    .U64(kImageBase + 0x1100)
                                    .U64(kImageBase + 0x1110)
                                    .U8(0)
                                    .bytes;
    // The table's header, which the lists follow.
    const Bytes rngLists = Cat({Bytes(12, 0), basePairLength, startEndPairs});
    const std::size_t startEnd = 12 + basePairLength.size();
    // Before DWARF 5: pairs relative to the unit's base, and a pair that
    // sets a new base.
    const Bytes ranges = Writer{}
                             .U64(8)
                             .U64(0)
                             .U64(0x10)
                             .U64(0x20)
                             .U64(~0ull)
                             .U64(kImageBase + 0x1100)
                             .U64(0)
                             .U64(0x10)
                             .U64(0)
                             .U64(0)
                             .bytes;
    struct Case {
        const char* what;
        int version;
        std::uint64_t offset;
        std::uint64_t firstSibling = 0;
    };
    const Case cases[] = {
        {"range list: base address, offset pair, start and length", 5, 12},
        {"range list: start and end", 5, startEnd},
        {"ranges with a base address entry", 4, 16},
        {"a sibling that points back", 5, 12, 4},
    };
    const std::pair<std::uint64_t, std::vector<Found>> expected[] = {
        {0x1015, {{"/src/inc/b.hpp", 7}, {"/src/a.cpp", 30}}},
        {0x1012, {{"/src/a.cpp", 30}}},
        {0x1018, {{"/src/a.cpp", 30}}},
        {0x1105, {{"/src/a.cpp", 30}}},
        {0x1030, {}}, // in the function, outside its inlined calls
        {0x1110, {}},
        {0x1808, {{"/src/inc/b.hpp", 99}}},
        {0x2100, {}}, // outside the unit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineTable table = LineTable::Of(c.version);
        table.entryTables = TwoFiles(c.version);
        table.program = Program{}.SetAddress(0x1000).Copy().AdvancePc(0x1000).EndSequence().w.bytes;
        const InlineUnit unit = InlinedCalls(c.version, c.offset, c.firstSibling);
        const Bytes image = MakeImage({{".debug_line", table.Encode()},
                                       {".debug_info", unit.info},
                                       {".debug_abbrev", unit.abbrev},
                                       {".debug_rnglists", rngLists},
                                       {".debug_ranges", ranges}});
        for (const auto& [rva, sites] : expected) {
            SCOPED_TRACE(testing::Message() << std::hex << rva);
            EXPECT_EQ(CallSites(image, rva), sites);
        }
    }
}

// --- broken images ------------------------------------------------------------

Bytes GoodImage() {
    LineTable table;
    table.entryTables = TwoFiles(5);
    table.program = OpcodeProgram(13).w.bytes;
    return MakeImage({{".text", Bytes(16, 0xCC)}, {".debug_line", table.Encode()}});
}

// Offsets in GoodImage: the header of section 2 (.debug_line) and its data.
constexpr std::size_t kLineHeader = kSectionHeaders + 40;
constexpr std::size_t kLineData = 0x400;

TEST(PeLines, FindsNothingInBrokenImages) {
    ASSERT_EQ(Look(GoodImage(), 0x1035), (Found{"/src/inc/b.hpp", 6}));
    // The line unit: length (4), version (2), address and selector sizes,
    // header length (4), then min length, ops, is_stmt, line base, line
    // range and opcode base.
    constexpr std::size_t unit = kLineData;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
    };
    const Case cases[] = {
        {"no MZ", [](Bytes& b) { b[0] = 'X'; }},
        {"PE header past the end", [](Bytes& b) { Put(b, 0x3C, b.size() - 2, 4); }},
        {"PE header offset wraps", [](Bytes& b) { Put(b, 0x3C, 0xFFFFFFFF, 4); }},
        {"no PE signature", [](Bytes& b) { b[0x41] = 'X'; }},
        {"unknown optional header", [](Bytes& b) { Put(b, 0x58, 0x999, 2); }},
        {"optional header longer than the file", [](Bytes& b) { Put(b, 0x54, 0xFFFF, 2); }},
        {"section data past the end", [](Bytes& b) { Put(b, kLineHeader + 20, b.size(), 4); }},
        {"section data offset near 4 GiB",
         [](Bytes& b) { Put(b, kLineHeader + 20, 0xFFFFFF00, 4); }},
        {"section size past the end",
         [](Bytes& b) {
             Put(b, kLineHeader + 8, 0, 4);
             Put(b, kLineHeader + 16, 0xFFFFFFF0, 4);
         }},
        {"long name past the string table",
         [](Bytes& b) { std::copy_n("/9999999", 8, b.begin() + kLineHeader); }},
        {"long name with letters", [](Bytes& b) { b[kLineHeader + 1] = 'x'; }},
        {"string table past the end", [](Bytes& b) { Put(b, 0x4C, 0xFFFFFFF0, 4); }},
        {"no string table", [](Bytes& b) { Put(b, 0x4C, 0, 4); }},
        {"symbol count that wraps", [](Bytes& b) { Put(b, 0x50, 0xFFFFFFFF, 4); }},
        {"reserved unit length", [](Bytes& b) { Put(b, unit, 0xFFFFFFF0, 4); }},
        {"unit longer than the section", [](Bytes& b) { Put(b, unit, 0x7FFFFFFF, 4); }},
        {"huge 64-bit unit length",
         [](Bytes& b) {
             Put(b, unit, 0xFFFFFFFF, 4); // the 64-bit length is read from what follows
         }},
        {"unknown version", [](Bytes& b) { Put(b, unit + 4, 6, 2); }},
        {"header longer than the unit", [](Bytes& b) { Put(b, unit + 8, 0xFFFFFF, 4); }},
        {"line range 0", [](Bytes& b) { b[unit + 16] = 0; }},
        {"opcode base 0", [](Bytes& b) { b[unit + 17] = 0; }},
        {"opcode base past the header", [](Bytes& b) { b[unit + 17] = 255; }},
        {"directory format count past the header", [](Bytes& b) { b[unit + 30] = 200; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes image = GoodImage();
        c.change(image);
        EXPECT_EQ(Look(image, 0x1035), std::nullopt);
        for (std::uint64_t rva : {0ull, 0x1000ull, 0x2002ull, ~0ull})
            Look(image, rva); // whatever it finds, it reads nothing outside
    }
}

TEST(PeLines, FindsNothingThroughBrokenFileEntries) {
    struct Case {
        const char* what;
        Bytes tables;
        std::uint64_t file;
    };
    const Bytes dirs = EntryTable({{kPath, kString}}, {Cstr("/d")});
    const Case cases[] = {
        {"file past the table", TwoFiles(5), 3},
        {"file index far past the table", TwoFiles(5), ~0ull},
        {"directory past the table",
         Cat({dirs, EntryTable({{kPath, kString}, {kDirectoryIndex, kUdata}},
                               {Cat({Cstr("a"), Uleb(5)})})}),
         0},
        {"unknown form", Cat({dirs, EntryTable({{kPath, 0x7F}}, {Cstr("a")})}), 0},
        {"line_strp without .debug_line_str",
         Cat({dirs, EntryTable({{kPath, kLineStrp}}, {Num(0, 4)})}), 0},
        {"a file without a name", Cat({dirs, EntryTable({{kDirectoryIndex, kUdata}}, {Uleb(0)})}),
         0},
        // Entries of no bytes at all, as many as 2^64 - 1.
        {"countless empty entries",
         Cat({dirs, Writer{}.U8(1).Uleb(kPath).Uleb(0x19).Uleb(~0ull).bytes}), 1000},
        {"string without its NUL",
         Cat({dirs, Writer{}.U8(1).Uleb(kPath).Uleb(kString).Uleb(1).Raw(Bytes(3, 'a')).bytes}), 0},
        {"DWARF 4 file 0", TwoFiles(4), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineTable table = LineTable::Of(std::string_view(c.what).starts_with("DWARF 4") ? 4 : 5);
        table.entryTables = c.tables;
        Program p;
        p.SetAddress(0x1000).SetFile(c.file).Copy().AdvancePc(4).EndSequence();
        table.program = p.w.bytes;
        EXPECT_EQ(Look(MakeImage({{".debug_line", table.Encode()}}), 0x1000), std::nullopt);
    }
}

// --- images made by gcc -------------------------------------------------------

#ifdef PE_LINES_FIXTURE_DIR

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The lines of the fixture's sources that carry "LINE: NAME", by name.
std::map<std::string, Found> MarkedLines() {
    std::map<std::string, Found> lines;
    for (const std::string& file :
         {std::string(PE_LINES_FIXTURE_SOURCE), std::string(PE_LINES_FIXTURE_HEADER)}) {
        std::ifstream source(file);
        EXPECT_TRUE(source) << file;
        std::uint32_t number = 0;
        for (std::string line; std::getline(source, line);) {
            ++number;
            const std::size_t marker = line.find("// LINE: ");
            if (marker != std::string::npos)
                lines[line.substr(marker + 9)] = Found{NormalizeSourcePath(file), number};
        }
    }
    return lines;
}

// The global symbols of an image, from the nm listing made beside it.
std::map<std::string, std::uint64_t> Symbols(const std::string& image) {
    std::ifstream listing(image + ".nm");
    EXPECT_TRUE(listing) << image << ".nm";
    std::map<std::string, std::uint64_t> symbols;
    std::string address, kind, name;
    while (listing >> address >> kind >> name)
        symbols[name] = std::stoull(address, nullptr, 16);
    return symbols;
}

std::string Fixture(int version) {
    return std::string(PE_LINES_FIXTURE_DIR) + "/pe_lines_fixture_dwarf" + std::to_string(version) +
           ".exe";
}

TEST(PeLinesFixture, FindsTheMarkedLinesInWhatGccWrote) {
    const std::map<std::string, Found> marked = MarkedLines();
    ASSERT_EQ(marked.size(), 7u);
    for (int version : {4, 5}) {
        SCOPED_TRACE(Fixture(version));
        const Bytes image = ReadFile(Fixture(version));
        PeDebugSections sections;
        ASSERT_TRUE(FindPeDebugSections(image, sections));
        EXPECT_EQ(sections.imageBase, kImageBase);
        const std::map<std::string, std::uint64_t> symbols = Symbols(Fixture(version));
        for (const auto& [name, line] : marked) {
            SCOPED_TRACE(name);
            ASSERT_EQ(symbols.count(name), 1u);
            const std::optional<Found> found = Look(image, symbols.at(name) - kImageBase);
            ASSERT_TRUE(found.has_value());
            EXPECT_EQ(NormalizeSourcePath(found->path), line.path);
            EXPECT_EQ(found->line, line.line);
        }
    }
}

// The lines of the fixture's sources that carry "CALL: NAME", by name.
std::map<std::string, Found> MarkedCalls() {
    std::map<std::string, Found> calls;
    for (const std::string& file :
         {std::string(PE_LINES_INLINE_FIXTURE_SOURCE), std::string(PE_LINES_FIXTURE_HEADER)}) {
        std::ifstream source(file);
        std::uint32_t number = 0;
        for (std::string line; std::getline(source, line);) {
            ++number;
            const std::size_t marker = line.find("// CALL: ");
            if (marker != std::string::npos)
                calls[line.substr(marker + 9)] = Found{NormalizeSourcePath(file), number};
        }
    }
    return calls;
}

TEST(PeLinesFixture, NamesTheCallSitesOfWhatGccInlined) {
    const std::map<std::string, Found> calls = MarkedCalls();
    ASSERT_EQ(calls.size(), 2u);
    for (int version : {4, 5}) {
        const std::string path = std::string(PE_LINES_FIXTURE_DIR) +
                                 "/pe_lines_inline_fixture_dwarf" + std::to_string(version) +
                                 ".exe";
        SCOPED_TRACE(path);
        const Bytes image = ReadFile(path);
        const std::map<std::string, std::uint64_t> symbols = Symbols(path);
        ASSERT_EQ(symbols.count("FixtureInlinedStore"), 1u);
        std::vector<Found> sites = CallSites(image, symbols.at("FixtureInlinedStore") - kImageBase);
        for (Found& site : sites)
            site.path = NormalizeSourcePath(site.path);
        EXPECT_EQ(sites,
                  (std::vector<Found>{calls.at("FixtureOuter"), calls.at("FixtureInlinedCaller")}));
        // The caller's own first instruction was inlined from nowhere.
        EXPECT_EQ(CallSites(image, symbols.at("FixtureInlinedCaller") - kImageBase),
                  std::vector<Found>{});
    }
}

// A cut image finds nothing or what the whole one finds: never another
// line, and never a read past the cut.
TEST(PeLinesFixture, ACutImageFindsNothingElse) {
    const Bytes whole = ReadFile(Fixture(5));
    const std::map<std::string, std::uint64_t> symbols = Symbols(Fixture(5));
    std::vector<std::pair<std::uint64_t, std::optional<Found>>> expected;
    for (const char* name : {"FixtureAdd", "FixtureLoopBody", "FixtureFarLine", "FixtureInHeader"})
        expected.emplace_back(symbols.at(name) - kImageBase,
                              Look(whole, symbols.at(name) - kImageBase));
    for (std::size_t size = 0; size < whole.size(); ++size) {
        // A copy of just that size, so that a read past it is one past a heap block.
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        for (const auto& [rva, found] : expected) {
            const std::optional<Found> got = Look(cut, rva);
            if (got.has_value()) {
                EXPECT_EQ(got, found) << "cut at " << size;
            }
        }
    }
}

#endif

} // namespace
} // namespace tarnix
