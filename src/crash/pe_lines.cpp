// The PE image and DWARF line table reader. Everything goes through
// ByteReader, which never reads past its bytes: a read that would stops the
// reader (ok() turns false) and gives zeros from then on, so a caller checks
// once after a group of reads instead of before each.
#include "crash/pe_lines.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace tarnix {
namespace {

using Bytes = std::span<const std::uint8_t>;

class ByteReader {
  public:
    ByteReader() = default;
    explicit ByteReader(Bytes bytes, std::uint64_t at = 0) : bytes_(bytes) {
        if (at <= bytes_.size())
            at_ = static_cast<std::size_t>(at);
        else
            Stop();
    }

    bool ok() const { return ok_; }
    std::size_t offset() const { return at_; }
    std::size_t remaining() const { return bytes_.size() - at_; }
    bool AtEnd() const { return at_ == bytes_.size(); }

    // Little-endian unsigned value of `size` bytes (at most 8).
    std::uint64_t Unsigned(std::size_t size) {
        if (size > 8 || !Has(size)) {
            Stop();
            return 0;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i)
            value |= std::uint64_t{bytes_[at_ + i]} << (8 * i);
        at_ += size;
        return value;
    }
    std::uint8_t U8() { return static_cast<std::uint8_t>(Unsigned(1)); }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Unsigned(2)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Unsigned(4)); }
    std::uint64_t U64() { return Unsigned(8); }

    // LEB128; bits beyond the 64th are dropped.
    std::uint64_t Uleb() { return Leb(false); }
    std::int64_t Sleb() { return static_cast<std::int64_t>(Leb(true)); }
    std::uint64_t Leb(bool isSigned) {
        std::uint64_t value = 0;
        unsigned shift = 0;
        for (;;) {
            if (!Has(1)) {
                Stop();
                return 0;
            }
            const std::uint8_t byte = bytes_[at_++];
            if (shift < 64)
                value |= std::uint64_t{byte & 0x7Fu} << shift;
            shift += 7;
            if ((byte & 0x80) == 0) {
                if (isSigned && shift < 64 && (byte & 0x40) != 0)
                    value |= ~std::uint64_t{0} << shift;
                return value;
            }
        }
    }

    void Skip(std::uint64_t size) {
        if (!Has(size)) {
            Stop();
            return;
        }
        at_ += static_cast<std::size_t>(size);
    }

    // The next `size` bytes; skipped here. Empty when there are fewer.
    Bytes TakeBytes(std::uint64_t size) {
        if (!Has(size)) {
            Stop();
            return {};
        }
        const Bytes part = bytes_.subspan(at_, static_cast<std::size_t>(size));
        at_ += static_cast<std::size_t>(size);
        return part;
    }

    // The next `size` bytes, as a reader of their own; skipped here.
    ByteReader Take(std::uint64_t size) {
        if (!Has(size)) {
            Stop();
            ByteReader failed;
            failed.Stop();
            return failed;
        }
        ByteReader part(bytes_.subspan(at_, static_cast<std::size_t>(size)));
        at_ += static_cast<std::size_t>(size);
        return part;
    }

    // A NUL-terminated string; the NUL must lie within the bytes.
    std::string_view CString() {
        if (!ok_)
            return {};
        const auto begin = bytes_.begin() + static_cast<std::ptrdiff_t>(at_);
        const auto nul = std::find(begin, bytes_.end(), std::uint8_t{0});
        if (nul == bytes_.end()) {
            Stop();
            return {};
        }
        const std::string_view text(reinterpret_cast<const char*>(&*begin),
                                    static_cast<std::size_t>(nul - begin));
        at_ += text.size() + 1;
        return text;
    }

    void Stop() {
        ok_ = false;
        at_ = bytes_.size();
    }

  private:
    bool Has(std::uint64_t size) const { return ok_ && size <= bytes_.size() - at_; }

    Bytes bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// The NUL-terminated string at `offset` of a string section.
bool StringAt(Bytes section, std::uint64_t offset, std::string_view& text) {
    ByteReader reader(section, offset);
    text = reader.CString();
    return reader.ok();
}

// --- PE image ---------------------------------------------------------------

constexpr std::size_t kCoffSymbolSize = 18;
constexpr std::size_t kSectionHeaderSize = 40;

// The name of a section header: eight bytes, NUL-padded, or "/N", the
// decimal offset of the name in the COFF string table.
std::string_view SectionName(Bytes header, Bytes image, std::uint64_t stringTable) {
    std::string_view name(reinterpret_cast<const char*>(header.data()), 8);
    name = name.substr(0, name.find('\0'));
    if (name.size() < 2 || name.front() != '/')
        return name;
    std::uint64_t offset = 0;
    for (char c : name.substr(1)) {
        if (c < '0' || c > '9')
            return {};
        offset = offset * 10 + static_cast<std::uint64_t>(c - '0');
    }
    std::string_view longName;
    if (stringTable == 0 || !StringAt(image, stringTable + offset, longName))
        return {};
    return longName;
}

// --- DWARF forms --------------------------------------------------------------

enum : std::uint64_t {
    kFormAddr = 0x01,
    kFormBlock2 = 0x03,
    kFormBlock4 = 0x04,
    kFormData2 = 0x05,
    kFormData4 = 0x06,
    kFormData8 = 0x07,
    kFormString = 0x08,
    kFormBlock = 0x09,
    kFormBlock1 = 0x0a,
    kFormData1 = 0x0b,
    kFormFlag = 0x0c,
    kFormSdata = 0x0d,
    kFormStrp = 0x0e,
    kFormUdata = 0x0f,
    kFormRefAddr = 0x10,
    kFormRef1 = 0x11,
    kFormRef2 = 0x12,
    kFormRef4 = 0x13,
    kFormRef8 = 0x14,
    kFormRefUdata = 0x15,
    kFormIndirect = 0x16,
    kFormSecOffset = 0x17,
    kFormExprloc = 0x18,
    kFormFlagPresent = 0x19,
    kFormStrx = 0x1a,
    kFormAddrx = 0x1b,
    kFormRefSup4 = 0x1c,
    kFormStrpSup = 0x1d,
    kFormData16 = 0x1e,
    kFormLineStrp = 0x1f,
    kFormRefSig8 = 0x20,
    kFormImplicitConst = 0x21,
    kFormLoclistx = 0x22,
    kFormRnglistx = 0x23,
    kFormRefSup8 = 0x24,
    kFormStrx1 = 0x25,
    kFormStrx2 = 0x26,
    kFormStrx3 = 0x27,
    kFormStrx4 = 0x28,
    kFormAddrx1 = 0x29,
    kFormAddrx2 = 0x2a,
    kFormAddrx3 = 0x2b,
    kFormAddrx4 = 0x2c,
};

// What a unit's forms depend on.
struct FormContext {
    const PeDebugSections* sections = nullptr;
    unsigned version = 0;
    bool dwarf64 = false;
    unsigned addressSize = 8;
};

// One attribute value: a number, or a string when `isText`.
struct FormValue {
    std::uint64_t number = 0;
    std::string_view text;
    bool isText = false;
};

// Reads one value of `form`. False for a form it does not know (its size is
// unknown, so nothing after it can be read) or a string it cannot find.
// Strings by index (strx) need the unit's string offsets, which this reader
// does not follow: they read as an empty, non-text value.
bool ReadForm(ByteReader& reader, std::uint64_t form, const FormContext& context,
              std::int64_t implicitConst, FormValue& value) {
    const std::size_t offsetSize = context.dwarf64 ? 8 : 4;
    value = {};
    // DW_FORM_indirect names the form in the data; a chain of them is
    // followed a few steps only.
    for (int step = 0; form == kFormIndirect && step < 4; ++step)
        form = reader.Uleb();
    switch (form) {
    case kFormString:
        value.text = reader.CString();
        value.isText = true;
        break;
    case kFormStrp:
    case kFormLineStrp: {
        const std::uint64_t offset = reader.Unsigned(offsetSize);
        const Bytes section = form == kFormStrp ? context.sections->str : context.sections->lineStr;
        if (!reader.ok() || !StringAt(section, offset, value.text))
            return false;
        value.isText = true;
        break;
    }
    case kFormStrpSup:
    case kFormSecOffset:
        value.number = reader.Unsigned(offsetSize);
        break;
    case kFormRefAddr:
        value.number = reader.Unsigned(context.version <= 2 ? context.addressSize : offsetSize);
        break;
    case kFormAddr:
        value.number = reader.Unsigned(context.addressSize);
        break;
    case kFormData1:
    case kFormRef1:
    case kFormFlag:
    case kFormStrx1:
    case kFormAddrx1:
        value.number = reader.U8();
        break;
    case kFormData2:
    case kFormRef2:
    case kFormStrx2:
    case kFormAddrx2:
        value.number = reader.U16();
        break;
    case kFormStrx3:
    case kFormAddrx3:
        value.number = reader.Unsigned(3);
        break;
    case kFormData4:
    case kFormRef4:
    case kFormRefSup4:
    case kFormStrx4:
    case kFormAddrx4:
        value.number = reader.U32();
        break;
    case kFormData8:
    case kFormRef8:
    case kFormRefSig8:
    case kFormRefSup8:
        value.number = reader.U64();
        break;
    case kFormData16:
        reader.Skip(16);
        break;
    case kFormUdata:
    case kFormRefUdata:
    case kFormStrx:
    case kFormAddrx:
    case kFormLoclistx:
    case kFormRnglistx:
        value.number = reader.Uleb();
        break;
    case kFormSdata:
        value.number = static_cast<std::uint64_t>(reader.Sleb());
        break;
    case kFormFlagPresent:
        value.number = 1;
        break;
    case kFormImplicitConst:
        value.number = static_cast<std::uint64_t>(implicitConst);
        break;
    case kFormBlock1:
        reader.Skip(reader.U8());
        break;
    case kFormBlock2:
        reader.Skip(reader.U16());
        break;
    case kFormBlock4:
        reader.Skip(reader.U32());
        break;
    case kFormBlock:
    case kFormExprloc:
        reader.Skip(reader.Uleb());
        break;
    default:
        return false;
    }
    return reader.ok();
}

// A unit's length field: 32-bit, or 0xFFFFFFFF and a 64-bit length.
bool ReadUnitLength(ByteReader& reader, std::uint64_t& length, bool& dwarf64) {
    length = reader.U32();
    dwarf64 = length == 0xFFFFFFFFu;
    if (dwarf64)
        length = reader.U64();
    else if (length >= 0xFFFFFFF0u)
        return false; // reserved values
    return reader.ok() && length <= reader.remaining();
}

// --- the compilation's folder (DWARF 4 and older) -----------------------------

constexpr std::uint64_t kAtStmtList = 0x10;
constexpr std::uint64_t kAtCompDir = 0x1b;

// The attribute list of abbreviation `code` in the table at `offset`.
bool FindAbbreviation(Bytes abbrev, std::uint64_t offset, std::uint64_t code, ByteReader& found) {
    ByteReader reader(abbrev, offset);
    while (reader.ok()) {
        const std::uint64_t entryCode = reader.Uleb();
        if (entryCode == 0 || !reader.ok())
            return false;
        reader.Uleb(); // tag
        reader.U8();   // has children
        if (entryCode == code) {
            found = reader;
            return reader.ok();
        }
        for (;;) {
            const std::uint64_t attribute = reader.Uleb();
            const std::uint64_t form = reader.Uleb();
            if (form == kFormImplicitConst)
                reader.Sleb();
            if (!reader.ok() || (attribute == 0 && form == 0))
                break;
        }
    }
    return false;
}

// One unit of .debug_info, its header read.
struct InfoUnit {
    FormContext context;
    Bytes bytes;            // the whole unit, from its length field on
    std::size_t diesAt = 0; // where its first entry starts in `bytes`
    std::uint64_t abbrevOffset = 0;
};

// Reads the unit at `units` and moves past it. False when no unit can be
// read there (nor any after it); `unit.context.version` is 0 for a unit of
// a kind this reader does not know, to be passed over.
bool NextInfoUnit(ByteReader& units, const PeDebugSections& sections, InfoUnit& unit) {
    const std::size_t start = units.offset();
    std::uint64_t length = 0;
    bool dwarf64 = false;
    if (!ReadUnitLength(units, length, dwarf64))
        return false;
    const std::size_t headerSize = units.offset() - start;
    ByteReader reader = units.Take(length);
    unit = {};
    unit.bytes = sections.info.subspan(start, headerSize + static_cast<std::size_t>(length));
    unit.context = {&sections, reader.U16(), dwarf64, 8};
    if (unit.context.version >= 5) {
        const std::uint8_t unitType = reader.U8();
        unit.context.addressSize = reader.U8();
        unit.abbrevOffset = reader.Unsigned(dwarf64 ? 8 : 4);
        if (unitType == 4 || unitType == 5) // skeleton and split units: their id
            reader.Skip(8);
        else if (unitType == 2 || unitType == 6) // type units: signature and offset
            reader.Skip(8 + (dwarf64 ? 8 : 4));
    } else {
        unit.abbrevOffset = reader.Unsigned(dwarf64 ? 8 : 4);
        unit.context.addressSize = reader.U8();
    }
    if (!reader.ok() || unit.context.version < 2 || unit.context.version > 5)
        unit.context.version = 0;
    unit.diesAt = headerSize + reader.offset();
    return true;
}

constexpr std::uint64_t kAtSibling = 0x01;
constexpr std::uint64_t kAtLowPc = 0x11;
constexpr std::uint64_t kAtHighPc = 0x12;
constexpr std::uint64_t kAtRanges = 0x55;
constexpr std::uint64_t kAtCallFile = 0x58;
constexpr std::uint64_t kAtCallLine = 0x59;
constexpr std::uint64_t kTagInlinedSubroutine = 0x1d;

// What the reader uses of one debugging information entry.
struct Die {
    std::uint64_t tag = 0;
    bool hasChildren = false;
    std::optional<std::uint64_t> lowPc, highPc, ranges, sibling, stmtList;
    bool highPcIsOffset = false;
    std::uint64_t callFile = 0;
    std::uint64_t callLine = 0;
    std::string_view compDir;
};

// The abbreviation table of a unit, with the place of each of the first
// codes noted once, so that finding an entry's abbreviation is no walk
// through the table each time.
class Abbreviations {
  public:
    Abbreviations(Bytes abbrev, std::uint64_t offset) : abbrev_(abbrev), offset_(offset) {
        ByteReader reader(abbrev, offset);
        while (reader.ok()) {
            const std::size_t at = reader.offset();
            const std::uint64_t code = reader.Uleb();
            if (code == 0 || !reader.ok())
                break;
            if (code < places_.size() && places_[code] == 0)
                places_[code] = static_cast<std::uint32_t>(at + 1);
            reader.Uleb(); // tag
            reader.U8();   // has children
            SkipAttributeList(reader);
        }
    }

    // The entry of `code`: after its code, at its tag.
    bool Find(std::uint64_t code, ByteReader& found) const {
        if (code < places_.size()) {
            if (places_[code] == 0)
                return false;
            found = ByteReader(abbrev_, places_[code] - 1);
            found.Uleb();
            return found.ok();
        }
        ByteReader attributes;
        if (!FindAbbreviation(abbrev_, offset_, code, attributes))
            return false;
        found = attributes;
        return true;
    }

    static void SkipAttributeList(ByteReader& reader) {
        for (;;) {
            const std::uint64_t attribute = reader.Uleb();
            const std::uint64_t form = reader.Uleb();
            if (form == kFormImplicitConst)
                reader.Sleb();
            if (!reader.ok() || (attribute == 0 && form == 0))
                return;
        }
    }

  private:
    Bytes abbrev_;
    std::uint64_t offset_;
    std::array<std::uint32_t, 1024> places_{}; // offset + 1 of each code's entry
};

// Reads the entry at `reader` (after its abbreviation code) by the entry
// `abbreviation` of the table (at its tag).
bool ReadDie(ByteReader& reader, ByteReader abbreviation, const FormContext& context, Die& die) {
    die = {};
    die.tag = abbreviation.Uleb();
    die.hasChildren = abbreviation.U8() != 0;
    for (;;) {
        const std::uint64_t attribute = abbreviation.Uleb();
        const std::uint64_t form = abbreviation.Uleb();
        const std::int64_t implicitConst = form == kFormImplicitConst ? abbreviation.Sleb() : 0;
        if (!abbreviation.ok())
            return false;
        if (attribute == 0 && form == 0)
            return true;
        FormValue value;
        if (!ReadForm(reader, form, context, implicitConst, value))
            return false;
        if (value.isText) {
            if (attribute == kAtCompDir)
                die.compDir = value.text;
            continue;
        }
        switch (attribute) {
        case kAtSibling:
            die.sibling = value.number;
            break;
        case kAtLowPc:
            if (form == kFormAddr)
                die.lowPc = value.number;
            break;
        case kAtHighPc:
            if (form != kFormAddrx && (form < kFormAddrx1 || form > kFormAddrx4)) {
                die.highPc = value.number;
                die.highPcIsOffset = form != kFormAddr;
            }
            break;
        case kAtRanges:
            if (form != kFormRnglistx)
                die.ranges = value.number;
            break;
        case kAtStmtList:
            die.stmtList = value.number;
            break;
        case kAtCallFile:
            die.callFile = value.number;
            break;
        case kAtCallLine:
            die.callLine = value.number;
            break;
        default:
            break;
        }
    }
}

// DW_AT_comp_dir of the compilation unit whose line table lies at
// `lineOffset` of .debug_line.
std::string_view CompDirOfLineTable(const PeDebugSections& sections, std::uint64_t lineOffset) {
    ByteReader units(sections.info);
    InfoUnit unit;
    while (units.ok() && !units.AtEnd() && NextInfoUnit(units, sections, unit)) {
        if (unit.context.version == 0)
            continue;
        ByteReader dies(unit.bytes, unit.diesAt);
        ByteReader abbreviation;
        Die die;
        if (FindAbbreviation(sections.abbrev, unit.abbrevOffset, dies.Uleb(), abbreviation) &&
            ReadDie(dies, abbreviation, unit.context, die) && die.stmtList == lineOffset)
            return die.compDir;
    }
    return {};
}

// Whether the code of `die` holds `address`: yes, no, or unknown when the
// entry names no addresses (or names them in a way this reader does not
// follow). `base` is the unit's base address.
enum class Holds { kYes, kNo, kUnknown };

Holds RangeListHolds(const InfoUnit& unit, std::uint64_t offset, std::uint64_t base,
                     std::uint64_t address) {
    const PeDebugSections& sections = *unit.context.sections;
    const unsigned size = unit.context.addressSize;
    if (unit.context.version >= 5) {
        ByteReader list(sections.rngLists, offset);
        while (list.ok()) {
            std::uint64_t begin = 0;
            std::uint64_t end = 0;
            switch (list.U8()) {
            case 0: // DW_RLE_end_of_list
                return list.ok() ? Holds::kNo : Holds::kUnknown;
            case 4: // DW_RLE_offset_pair
                begin = base + list.Uleb();
                end = base + list.Uleb();
                break;
            case 5: // DW_RLE_base_address
                base = list.Unsigned(size);
                continue;
            case 6: // DW_RLE_start_end
                begin = list.Unsigned(size);
                end = list.Unsigned(size);
                break;
            case 7: // DW_RLE_start_length
                begin = list.Unsigned(size);
                end = begin + list.Uleb();
                break;
            default: // by index into .debug_addr, or unknown
                return Holds::kUnknown;
            }
            if (list.ok() && begin <= address && address < end)
                return Holds::kYes;
        }
        return Holds::kUnknown;
    }
    ByteReader list(sections.ranges, offset);
    const std::uint64_t largest =
        size >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * size)) - 1;
    while (list.ok()) {
        const std::uint64_t begin = list.Unsigned(size);
        const std::uint64_t end = list.Unsigned(size);
        if (!list.ok())
            break;
        if (begin == 0 && end == 0)
            return Holds::kNo;
        if (begin == largest)
            base = end;
        else if (base + begin <= address && address < base + end)
            return Holds::kYes;
    }
    return Holds::kUnknown;
}

Holds DieHolds(const Die& die, const InfoUnit& unit, std::uint64_t base, std::uint64_t address) {
    if (die.ranges)
        return RangeListHolds(unit, *die.ranges, base, address);
    if (die.lowPc && die.highPc) {
        const std::uint64_t end = die.highPcIsOffset ? *die.lowPc + *die.highPc : *die.highPc;
        return *die.lowPc <= address && address < end ? Holds::kYes : Holds::kNo;
    }
    return Holds::kUnknown;
}

// --- line tables ------------------------------------------------------------

enum : std::uint8_t {
    kLnsCopy = 1,
    kLnsAdvancePc = 2,
    kLnsAdvanceLine = 3,
    kLnsSetFile = 4,
    kLnsConstAddPc = 8,
    kLnsFixedAdvancePc = 9,
    kLneEndSequence = 1,
    kLneSetAddress = 2,
};
constexpr std::uint64_t kLnctPath = 1;
constexpr std::uint64_t kLnctDirectoryIndex = 2;

// The header fields of one line table that its program and file table need.
struct LineHeader {
    FormContext context;
    std::uint64_t unitOffset = 0; // of the table in .debug_line
    std::uint8_t minInstructionLength = 1;
    std::uint8_t maxOpsPerInstruction = 1;
    std::int8_t lineBase = 0;
    std::uint8_t lineRange = 1;
    std::uint8_t opcodeBase = 1;
    Bytes standardOpcodeLengths;
    ByteReader entryTables; // the directory and file tables
};

// One table of DWARF 5 entries (directories or files): its format, count
// and entries. Reads entry `wanted`'s path and directory index (`found`
// tells whether there is one) and leaves `reader` after the table. False
// when the table cannot be read.
bool ReadEntryTable(ByteReader& reader, const FormContext& context, std::uint64_t wanted,
                    std::string_view& path, std::uint64_t& directory, bool& found) {
    found = false;
    const std::uint8_t formatCount = reader.U8();
    std::array<std::uint64_t, 255> contentTypes{};
    std::array<std::uint64_t, 255> forms{};
    for (std::size_t i = 0; i < formatCount; ++i) {
        contentTypes[i] = reader.Uleb();
        forms[i] = reader.Uleb();
    }
    const std::uint64_t count = reader.Uleb();
    for (std::uint64_t entry = 0; entry < count && reader.ok(); ++entry) {
        const std::size_t start = reader.offset();
        for (std::size_t i = 0; i < formatCount; ++i) {
            FormValue value;
            if (!ReadForm(reader, forms[i], context, 0, value))
                return false;
            if (entry != wanted)
                continue;
            found = true;
            if (contentTypes[i] == kLnctPath && value.isText)
                path = value.text;
            else if (contentTypes[i] == kLnctDirectoryIndex && !value.isText)
                directory = value.number;
        }
        if (reader.offset() == start) {
            // Entries of no bytes are all alike: straight to the one wanted.
            if (entry < wanted && wanted < count)
                entry = wanted - 1;
            else
                break;
        }
    }
    return reader.ok();
}

// File `index` of a line table, by the numbering of the table's version.
bool ResolveFile(const LineHeader& header, std::uint64_t index, DebugSourceLine& out) {
    ByteReader reader = header.entryTables;
    if (header.context.version >= 5) {
        const ByteReader directories = reader;
        std::string_view unusedPath;
        std::uint64_t unusedIndex = 0;
        std::uint64_t directory = 0;
        bool found = false;
        if (!ReadEntryTable(reader, header.context, ~std::uint64_t{0}, unusedPath, unusedIndex,
                            found) ||
            !ReadEntryTable(reader, header.context, index, out.file, directory, found) || !found ||
            out.file.empty())
            return false;
        ByteReader again = directories;
        if (!ReadEntryTable(again, header.context, directory, out.directory, unusedIndex, found) ||
            !found)
            return false;
        // Directory 0 is the compilation's folder, which others are relative to.
        if (directory != 0) {
            again = directories;
            ReadEntryTable(again, header.context, 0, out.compDir, unusedIndex, found);
        }
        return true;
    }

    // DWARF 2 to 4: directories and files counted from 1; directory 0 is
    // the compilation's folder, named in .debug_info.
    while (!reader.CString().empty()) {
    }
    std::uint64_t directory = 0;
    for (std::uint64_t i = 1; reader.ok(); ++i) {
        const std::string_view name = reader.CString();
        if (name.empty())
            return false;
        const std::uint64_t dir = reader.Uleb();
        reader.Uleb(); // modification time
        reader.Uleb(); // length
        if (i == index && reader.ok()) {
            out.file = name;
            directory = dir;
            break;
        }
    }
    if (!reader.ok())
        return false;
    if (directory != 0) {
        ByteReader directories = header.entryTables;
        for (std::uint64_t i = 1; i <= directory; ++i) {
            out.directory = directories.CString();
            if (out.directory.empty())
                return false;
        }
    }
    out.compDir = CompDirOfLineTable(*header.context.sections, header.unitOffset);
    return true;
}

// The line program's registers that a row keeps.
struct Row {
    std::uint64_t address = 0;
    std::uint64_t file = 1;
    std::uint64_t line = 1;
};

// Runs the line program after `header` and finds the row covering
// `address`: the last row of a sequence at or below it, when the next row
// of that sequence (or its end) lies above it.
bool RunLineProgram(const LineHeader& header, ByteReader program, std::uint64_t address,
                    Row& found) {
    Row state;
    std::uint64_t opIndex = 0;
    Row previous;
    bool havePrevious = false;
    const std::uint64_t maxOps = header.maxOpsPerInstruction;

    auto advance = [&](std::uint64_t operationAdvance) {
        if (maxOps == 1) {
            state.address += header.minInstructionLength * operationAdvance;
        } else {
            state.address += header.minInstructionLength * ((opIndex + operationAdvance) / maxOps);
            opIndex = (opIndex + operationAdvance) % maxOps;
        }
    };
    // A new row; true when it closes the range of the row sought.
    auto emit = [&](bool endSequence) {
        if (havePrevious && previous.address <= address && address < state.address) {
            found = previous;
            return true;
        }
        if (endSequence) {
            havePrevious = false;
            state = Row{};
            opIndex = 0;
        } else {
            previous = state;
            havePrevious = true;
        }
        return false;
    };

    while (program.ok() && !program.AtEnd()) {
        const std::uint8_t opcode = program.U8();
        if (opcode >= header.opcodeBase) {
            const std::uint8_t adjusted = opcode - header.opcodeBase;
            advance(adjusted / header.lineRange);
            state.line += static_cast<std::uint64_t>(static_cast<std::int64_t>(header.lineBase) +
                                                     adjusted % header.lineRange);
            if (emit(false))
                return true;
            continue;
        }
        switch (opcode) {
        case 0: { // extended
            const std::uint64_t length = program.Uleb();
            ByteReader extended = program.Take(length);
            if (!program.ok() || length == 0)
                break;
            const std::uint8_t sub = extended.U8();
            if (sub == kLneEndSequence) {
                if (emit(true))
                    return true;
            } else if (sub == kLneSetAddress && length >= 2 && length <= 9) {
                state.address = extended.Unsigned(length - 1);
                opIndex = 0;
            }
            // DW_LNE_define_file, set_discriminator and vendor opcodes change
            // nothing a row here keeps.
            break;
        }
        case kLnsCopy:
            if (emit(false))
                return true;
            break;
        case kLnsAdvancePc:
            advance(program.Uleb());
            break;
        case kLnsAdvanceLine:
            state.line += static_cast<std::uint64_t>(program.Sleb());
            break;
        case kLnsSetFile:
            state.file = program.Uleb();
            break;
        case kLnsConstAddPc:
            advance((255u - header.opcodeBase) / header.lineRange);
            break;
        case kLnsFixedAdvancePc:
            state.address += program.U16();
            opIndex = 0;
            break;
        default:
            // Any other standard opcode, known or not: its operands are
            // ULEB128 values, as many as the header says.
            for (std::uint8_t i = 0; i < header.standardOpcodeLengths[opcode - 1u]; ++i)
                program.Uleb();
            break;
        }
    }
    return false;
}

// Reads the header of the line table at `unit` (after its length field).
bool ReadLineHeader(ByteReader& unit, LineHeader& header) {
    header.context.version = unit.U16();
    if (header.context.version < 2 || header.context.version > 5)
        return false;
    if (header.context.version >= 5) {
        header.context.addressSize = unit.U8();
        unit.U8(); // segment selector size
    }
    const std::uint64_t headerLength = unit.Unsigned(header.context.dwarf64 ? 8 : 4);
    ByteReader fields = unit.Take(headerLength);
    header.minInstructionLength = fields.U8();
    header.maxOpsPerInstruction = header.context.version >= 4 ? fields.U8() : 1;
    fields.U8(); // default_is_stmt
    header.lineBase = static_cast<std::int8_t>(fields.U8());
    header.lineRange = fields.U8();
    header.opcodeBase = fields.U8();
    if (!fields.ok() || header.lineRange == 0 || header.opcodeBase == 0)
        return false;
    if (header.maxOpsPerInstruction == 0)
        header.maxOpsPerInstruction = 1;
    header.standardOpcodeLengths = fields.TakeBytes(header.opcodeBase - 1u);
    header.entryTables = fields;
    return fields.ok() && unit.ok();
}

// The header of the line table at `offset` of .debug_line.
bool LineHeaderAt(const PeDebugSections& sections, std::uint64_t offset, LineHeader& header) {
    ByteReader tables(sections.line, offset);
    header = {};
    header.context.sections = &sections;
    header.unitOffset = offset;
    std::uint64_t length = 0;
    if (!ReadUnitLength(tables, length, header.context.dwarf64))
        return false;
    ByteReader unit = tables.Take(length);
    return ReadLineHeader(unit, header);
}

// The inlined calls around `address` in the unit: walks its entries, with
// the subtrees of those whose code lies elsewhere passed over, and keeps the
// deepest chain of inlined calls that hold the address.
std::size_t InlinedCallsInUnit(const InfoUnit& unit, std::uint64_t address,
                               std::span<DebugSourceLine> out, bool& unitHolds) {
    const PeDebugSections& sections = *unit.context.sections;
    const Abbreviations abbreviations(sections.abbrev, unit.abbrevOffset);
    ByteReader dies(unit.bytes, unit.diesAt);
    ByteReader abbreviation;
    Die top;
    unitHolds = false;
    if (!abbreviations.Find(dies.Uleb(), abbreviation) ||
        !ReadDie(dies, abbreviation, unit.context, top))
        return 0;
    const std::uint64_t base = top.lowPc.value_or(0);
    const Holds holds = DieHolds(top, unit, base, address);
    unitHolds = holds == Holds::kYes;
    if (holds == Holds::kNo || !top.hasChildren)
        return 0;

    struct Call {
        std::int64_t depth;
        std::uint64_t file;
        std::uint64_t line;
    };
    constexpr int kMaxChain = 64;
    std::array<Call, kMaxChain> chain{};
    std::array<Call, kMaxChain> deepest{};
    int chainLength = 0;
    int deepestLength = 0;
    std::int64_t depth = 1;
    while (depth > 0 && dies.ok() && !dies.AtEnd()) {
        const std::size_t at = dies.offset();
        const std::uint64_t code = dies.Uleb();
        if (code == 0) {
            --depth;
            continue;
        }
        Die die;
        if (!dies.ok() || !abbreviations.Find(code, abbreviation) ||
            !ReadDie(dies, abbreviation, unit.context, die))
            break;
        while (chainLength > 0 && chain[chainLength - 1].depth >= depth)
            --chainLength;
        if (chainLength == 0 && deepestLength > 0)
            break; // past the calls that hold the address
        const Holds dieHolds = DieHolds(die, unit, base, address);
        if (dieHolds == Holds::kNo && die.hasChildren) {
            // Its children lie within its code: straight to its sibling, or
            // through them without looking.
            if (die.sibling && *die.sibling > at && *die.sibling < unit.bytes.size()) {
                dies = ByteReader(unit.bytes, *die.sibling);
                continue;
            }
            for (std::int64_t skipDepth = 1; skipDepth > 0 && dies.ok() && !dies.AtEnd();) {
                const std::uint64_t inner = dies.Uleb();
                Die skipped;
                if (inner == 0)
                    --skipDepth;
                else if (abbreviations.Find(inner, abbreviation) &&
                         ReadDie(dies, abbreviation, unit.context, skipped))
                    skipDepth += skipped.hasChildren ? 1 : 0;
                else
                    dies.Stop();
            }
            continue;
        }
        if (die.tag == kTagInlinedSubroutine && dieHolds == Holds::kYes &&
            chainLength < kMaxChain) {
            chain[chainLength++] = {depth, die.callFile, die.callLine};
            deepest = chain;
            deepestLength = chainLength;
        }
        if (die.hasChildren)
            ++depth;
    }
    if (deepestLength == 0 || !top.stmtList)
        return 0;

    LineHeader header;
    if (!LineHeaderAt(sections, *top.stmtList, header))
        return 0;
    std::size_t count = 0;
    for (int i = deepestLength - 1; i >= 0 && count < out.size(); --i) {
        DebugSourceLine site;
        if (!ResolveFile(header, deepest[i].file, site))
            continue;
        site.line =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(deepest[i].line, 0xFFFFFFFFu));
        out[count++] = site;
    }
    return count;
}

} // namespace

bool FindPeDebugSections(std::span<const std::uint8_t> image, PeDebugSections& sections) {
    sections = {};
    ByteReader dos(image);
    if (dos.U16() != 0x5A4D) // "MZ"
        return false;
    dos.Skip(0x3C - 2);
    const std::uint32_t peOffset = dos.U32();
    ByteReader pe(image, peOffset);
    if (!dos.ok() || pe.U32() != 0x00004550) // "PE\0\0"
        return false;
    pe.U16(); // machine
    const std::uint16_t sectionCount = pe.U16();
    pe.U32(); // time stamp
    const std::uint64_t symbolTable = pe.U32();
    const std::uint64_t symbolCount = pe.U32();
    const std::uint16_t optionalSize = pe.U16();
    pe.U16(); // characteristics
    ByteReader optional = pe.Take(optionalSize);
    const std::uint16_t magic = optional.U16();
    if (magic == 0x20B) { // PE32+
        optional.Skip(22);
        sections.imageBase = optional.U64();
    } else if (magic == 0x10B) { // PE32
        optional.Skip(26);
        sections.imageBase = optional.U32();
    } else {
        return false;
    }
    if (!optional.ok() || !pe.ok())
        return false;
    // The string table follows the symbols; 0 when the image has none.
    const std::uint64_t stringTable =
        symbolTable == 0 ? 0 : symbolTable + symbolCount * kCoffSymbolSize;

    struct Wanted {
        std::string_view name;
        std::span<const std::uint8_t>* bytes;
    };
    const Wanted wanted[] = {
        {".debug_line", &sections.line},         {".debug_line_str", &sections.lineStr},
        {".debug_str", &sections.str},           {".debug_info", &sections.info},
        {".debug_abbrev", &sections.abbrev},     {".debug_ranges", &sections.ranges},
        {".debug_rnglists", &sections.rngLists},
    };
    for (std::uint16_t i = 0; i < sectionCount; ++i) {
        ByteReader header = pe.Take(kSectionHeaderSize);
        if (!header.ok())
            break;
        const Bytes headerBytes = image.subspan(pe.offset() - kSectionHeaderSize, 8);
        header.Skip(8);
        const std::uint64_t virtualSize = header.U32();
        header.U32(); // virtual address
        const std::uint64_t rawSize = header.U32();
        const std::uint64_t rawOffset = header.U32();
        const std::string_view name = SectionName(headerBytes, image, stringTable);
        // The file's copy is padded to the file alignment; the virtual size
        // is the section's own, when given.
        const std::uint64_t size = virtualSize != 0 ? std::min(virtualSize, rawSize) : rawSize;
        for (const Wanted& w : wanted) {
            if (name != w.name || !w.bytes->empty())
                continue;
            if (rawOffset <= image.size() && size <= image.size() - rawOffset)
                *w.bytes = image.subspan(static_cast<std::size_t>(rawOffset),
                                         static_cast<std::size_t>(size));
        }
    }
    return !sections.line.empty();
}

bool FindDebugSourceLine(const PeDebugSections& sections, std::uint64_t rva,
                         DebugSourceLine& found) {
    found = {};
    const std::uint64_t address = sections.imageBase + rva;
    ByteReader tables(sections.line);
    while (tables.ok() && !tables.AtEnd()) {
        LineHeader header;
        header.context.sections = &sections;
        header.unitOffset = tables.offset();
        std::uint64_t length = 0;
        if (!ReadUnitLength(tables, length, header.context.dwarf64))
            return false; // the tables after a broken length cannot be found
        ByteReader unit = tables.Take(length);
        if (!ReadLineHeader(unit, header))
            continue;
        Row row;
        if (!RunLineProgram(header, unit, address, row))
            continue;
        if (!ResolveFile(header, row.file, found))
            return false;
        found.line = static_cast<std::uint32_t>(std::min<std::uint64_t>(row.line, 0xFFFFFFFFu));
        return true;
    }
    return false;
}

std::size_t FindInlinedCallSites(const PeDebugSections& sections, std::uint64_t rva,
                                 std::span<DebugSourceLine> out) {
    const std::uint64_t address = sections.imageBase + rva;
    ByteReader units(sections.info);
    InfoUnit unit;
    while (units.ok() && !units.AtEnd() && NextInfoUnit(units, sections, unit)) {
        if (unit.context.version == 0)
            continue;
        bool unitHolds = false;
        const std::size_t count = InlinedCallsInUnit(unit, address, out, unitHolds);
        if (count > 0 || unitHolds)
            return count;
    }
    return 0;
}

std::string DebugSourcePath(const DebugSourceLine& line) {
    auto absolute = [](std::string_view path) {
        return !path.empty() &&
               (path.front() == '/' || path.front() == '\\' ||
                (path.size() >= 2 && path[1] == ':' &&
                 ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))));
    };
    std::string path(line.file);
    if (!absolute(path) && !line.directory.empty())
        path = std::string(line.directory) + "/" + path;
    if (!absolute(path) && !line.compDir.empty())
        path = std::string(line.compDir) + "/" + path;
    return path;
}

} // namespace tarnix
