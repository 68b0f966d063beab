/*
 * Keeps an INI file as a list of lines, each a comment, a group header or a key with its value,
 * read once by Open and written back whole by Close. SelectGroup chooses the stretch of lines that
 * the Get and Set calls search, matching names without regard to ASCII case; a group not yet
 * present is remembered and only added when a value is first set in it. Writes go through a
 * temporary file beside the target that Close commits, following a symbolic link to the file it
 * names. Open or Create comes first, and Close, also run by the destructor, ends the cycle and
 * resets every member.
 */
#include "core/config/ini.hpp"

#include "core/platform/files.hpp"
#include "core/text/decode.hpp"
#include "core/text/text.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>

namespace tarnix {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kLineEnd = "\r\n";

// Only space and tab count as blanks; line breaks never reach the trimming because Open splits
// lines at them.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimBlanksLeft(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    return text.substr(i);
}

std::string_view TrimBlanksRight(std::string_view text) {
    std::size_t n = text.size();
    while (n > 0 && IsBlank(text[n - 1]))
        --n;
    return text.substr(0, n);
}

// Every byte is the character with the same code.
std::string Latin1ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Each byte of 0x80 and above becomes two bytes: 0xE9 gives 0xC3 then 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A line break inside a name or value would turn into lines of their own on
// the next read.
std::string OneLine(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '\r', ' ');
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
}

enum class ReadResult { Read, Missing, Unreadable };

// A read error drops the bytes gathered so far, so a partly read file is never parsed as if whole;
// the missing flag tells an absent file from one that cannot be opened.
ReadResult ReadWholeFile(const fs::path& path, std::string& bytes) {
    bytes.clear();
    bool missing = false;
    const int fd = OpenFileForReading(Utf8Text(path), &missing);
    if (fd < 0)
        return missing ? ReadResult::Missing : ReadResult::Unreadable;
    char buffer[16384];
    ReadResult result = ReadResult::Read;
    while (true) {
        const std::ptrdiff_t n = ReadFromFile(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else {
            result = ReadResult::Unreadable;
            bytes.clear();
            break;
        }
    }
    CloseFile(fd);
    return result;
}

// --- Writing the whole file safely -----------------------------------------

// A symbolic link keeps pointing at the file it names: the file behind it is
// the one replaced.
fs::path ReplaceTarget(const fs::path& path) {
    // When the link cannot be resolved the given path itself is used.
    std::error_code ec;
    if (fs::is_symlink(path, ec)) {
        fs::path resolved = fs::weakly_canonical(path, ec);
        if (!ec)
            return resolved;
    }
    return path;
}

} // namespace

// The result of Close is dropped here, so a caller who must know whether the file was saved calls
// Close itself.
IniFile::~IniFile() {
    Close();
}

// A temporary file still held from Create is discarded; Close clears createdFd_ before calling
// here once it has handed that file to the commit.
void IniFile::Reset() {
    if (createdFd_ >= 0) {
        TempFile temp{createdFd_, createdTemp_};
        DiscardTemp(temp);
    }
    path_.clear();
    lines_.clear();
    currentGroup_ = kNoGroup;
    pendingGroup_.reset();
    isOpen_ = writable_ = created_ = written_ = ignoredWrite_ = false;
    createdFd_ = -1;
    createdTemp_.clear();
}

void IniFile::Open(const std::filesystem::path& path) {
    // Closing first commits any changes pending on a file opened before.
    Close();
    std::string bytes;
    const ReadResult result = ReadWholeFile(path, bytes);
    path_ = path;
    isOpen_ = true;
    // A missing file stays writable so Close can make it; an unreadable one refuses every write,
    // so Close never replaces it with only the lines set since.
    writable_ = result != ReadResult::Unreadable;

    // Only text starting with the mark is decoded as UTF-8; anything else is taken byte by byte as
    // Latin-1, so a file saved without the mark still loads.
    const bool marked = bytes.size() >= kUtf8Mark.size() && bytes.starts_with(kUtf8Mark);
    const std::string text =
        marked ? DecodeText(std::string_view(bytes).substr(kUtf8Mark.size()), TextEncoding::Utf8)
               : Latin1ToUtf8(bytes);

    std::size_t pos = 0;
    while (pos < text.size()) {
        // Splitting at a carriage return or a line feed alone makes a CRLF pair yield an empty
        // line between them, which the blank check skips; blank lines therefore vanish on the next
        // save.
        const std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
        const std::string_view line = TrimBlanksLeft(std::string_view(text).substr(pos, end - pos));
        pos = end + 1;
        if (line.empty())
            continue;
        // One space after the semicolon is dropped because Serialize writes "; " back, so a
        // comment survives a save unchanged.
        if (line.front() == ';') {
            std::string_view comment = line.substr(1);
            if (comment.starts_with(' '))
                comment.remove_prefix(1);
            lines_.push_back({LineKind::Comment, std::string(comment), {}});
        } else if (line.front() == '[') {
            const std::string_view rest = line.substr(1);
            // The name runs up to the first "]", or to the end when there is none: "[video] x"
            // gives video.
            lines_.push_back({LineKind::Group, std::string(rest.substr(0, rest.find(']'))), {}});
        } else {
            // A line without "=" becomes a key of that whole line with an empty value.
            const std::size_t eq = line.find('=');
            const std::string_view key = TrimBlanksRight(line.substr(0, eq));
            const std::string_view value = eq == std::string_view::npos
                                               ? std::string_view{}
                                               : TrimBlanksLeft(line.substr(eq + 1));
            lines_.push_back({LineKind::Key, std::string(key), std::string(value)});
        }
    }
}

void IniFile::Create(const std::filesystem::path& path) {
    Close();
    path_ = path;
    isOpen_ = true;
    created_ = true;
    TempFile temp = MakeTempBeside(ReplaceTarget(path));
    writable_ = temp.fd >= 0;
    createdFd_ = temp.fd;
    createdTemp_ = temp.path;
}

// An empty name selects the lines before the first header. A missing group returns false and
// leaves no range to search, so reads give their defaults until a SetString adds the header.
bool IniFile::SelectGroup(std::string_view name) {
    pendingGroup_.reset();
    currentGroup_ = kNoGroup;
    if (name.empty())
        return true;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == LineKind::Group && EqualsIgnoreAsciiCase(lines_[i].name, name)) {
            currentGroup_ = i;
            return true;
        }
    }
    pendingGroup_ = OneLine(name);
    return false;
}

std::pair<std::size_t, std::size_t> IniFile::CurrentGroupRange() const {
    if (pendingGroup_)
        return {0, 0};
    // The range starts after the chosen header, or at the top without one, and stops at the next
    // header.
    const std::size_t first = currentGroup_ == kNoGroup ? 0 : currentGroup_ + 1;
    std::size_t last = first;
    while (last < lines_.size() && lines_[last].kind != LineKind::Group)
        ++last;
    return {first, last};
}

const IniFile::Line* IniFile::FindKey(std::string_view key) const {
    const auto [first, last] = CurrentGroupRange();
    for (std::size_t i = first; i < last; ++i) {
        // The first of duplicate keys wins, and SetString changes that same one.
        if (lines_[i].kind == LineKind::Key && EqualsIgnoreAsciiCase(lines_[i].name, key))
            return &lines_[i];
    }
    return nullptr;
}

std::int32_t IniFile::GetInt(std::string_view key, std::int32_t defaultValue) const {
    const Line* line = FindKey(key);
    if (!line)
        return defaultValue;
    const std::int64_t value = ReadInteger(line->value);
    // Values outside the 32-bit range are clamped: 5000000000 gives 2147483647.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::string IniFile::GetString(std::string_view key, std::string_view defaultValue) const {
    const Line* line = FindKey(key);
    if (!line)
        return std::string(defaultValue);
    // Values are already left-trimmed on reading, so only trailing blanks are removed here.
    return std::string(TrimBlanksRight(TrimBlanksLeft(line->value)));
}

std::vector<std::string> IniFile::KeysOfGroup() const {
    std::vector<std::string> keys;
    const auto [first, last] = CurrentGroupRange();
    for (std::size_t i = first; i < last; ++i) {
        if (lines_[i].kind == LineKind::Key)
            keys.push_back(lines_[i].name);
    }
    return keys;
}

void IniFile::SetInt(std::string_view key, std::int64_t value) {
    SetString(key, std::to_string(value));
}

void IniFile::SetString(std::string_view key, std::string_view value) {
    if (!isOpen_)
        return;
    if (!writable_) {
        // The ignored write is remembered so that Close reports failure.
        ignoredWrite_ = true;
        return;
    }
    written_ = true;
    if (pendingGroup_) {
        // The pending group's header goes at the end of the file, and its new keys follow it
        // there.
        lines_.push_back({LineKind::Group, std::move(*pendingGroup_), {}});
        pendingGroup_.reset();
        currentGroup_ = lines_.size() - 1;
    }
    const auto [first, last] = CurrentGroupRange();
    for (std::size_t i = first; i < last; ++i) {
        Line& line = lines_[i];
        if (line.kind == LineKind::Key && EqualsIgnoreAsciiCase(line.name, key)) {
            // The key's spelling is replaced too, so "Quality" set over "quality" is saved as
            // Quality.
            line.name = OneLine(key);
            line.value = OneLine(value);
            return;
        }
    }
    // A new key goes at the end of its group, before the next header.
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(last),
                  Line{LineKind::Key, OneLine(key), OneLine(value)});
}

std::string IniFile::Serialize() const {
    std::string out;
    // Every save starts with the UTF-8 mark, uses CRLF line ends whatever the file used before,
    // and writes keys as "name = value".
    out.append(kUtf8Mark).append(kLineEnd);
    for (const Line& line : lines_) {
        switch (line.kind) {
        case LineKind::Group:
            out.append("[").append(line.name).append("]");
            break;
        case LineKind::Comment:
            out.append("; ").append(line.name);
            break;
        case LineKind::Key:
            out.append(line.name).append(" = ").append(line.value);
            break;
        }
        out.append(kLineEnd);
    }
    return out;
}

bool IniFile::Close() {
    // Failure is also reported when Create could not make its temporary file.
    bool ok = !ignoredWrite_ && !(isOpen_ && created_ && !writable_);
    // A file opened and only read is never rewritten; a created file is committed even without a
    // write, then with empty contents.
    if (isOpen_ && writable_ && (created_ || written_)) {
        const fs::path target = ReplaceTarget(path_);
        TempFile temp = created_ ? TempFile{createdFd_, createdTemp_} : MakeTempBeside(target);
        // Cleared so that Reset does not discard the temporary file the commit has taken over.
        createdFd_ = -1;
        ok = CommitTemp(temp, target, written_ ? Serialize() : std::string());
    }
    Reset();
    return ok;
}

} // namespace tarnix
