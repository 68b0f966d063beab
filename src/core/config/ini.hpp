// The reader and writer of the program's INI files: settings.ini,
// templates.ini and the language files.
//
// As read: a file that starts with the UTF-8 mark EF BB BF is UTF-8 (invalid
// sequences become U+FFFD); any other file is ISO 8859-1. Lines end at any
// run of CR and LF; leading spaces and tabs are skipped; ";" starts a comment
// line, "[" a group line (the name runs to the first "]"), anything else is a
// key line split at its first "=". Names match with ASCII letters folded only,
// and the first of several equal names wins.
//
// As written: the UTF-8 mark and CR LF, then every remembered line followed by
// CR LF ("[name]", "; text", "key = value"). The whole file is written to a
// temporary file beside the target and renamed over it, so a crash or a full
// disk never leaves a half-written file behind: the old file stays as it was
// until the new one is complete.
//
// Nothing here reports errors to the user: a missing file reads as an empty
// one and the caller's defaults apply. Text goes in and out as UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

class IniFile {
  public:
    IniFile() = default;
    // Closes the file, writing it when anything was written.
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Reads the whole file into memory. A file that does not exist gives an
    // empty list; writes then create it on Close. A file that exists but
    // cannot be read also gives an empty list, and every write is ignored so
    // that its contents are never replaced by a few keys. Closes any file the
    // object had open.
    void Open(const std::filesystem::path& path);

    // Starts the file anew with an empty list; Close replaces the old file
    // with what was written (an empty file when nothing was). The old file
    // stays untouched until then. When no file can be created beside the
    // target, every later write is ignored. Closes any file the object had
    // open.
    void Create(const std::filesystem::path& path);

    // Makes the first group of that name current and returns true; an empty
    // name selects the lines before the first group. An unknown name is
    // remembered as pending and gives false: reads give their defaults and
    // the first write appends the group at the end of the file.
    bool SelectGroup(std::string_view name);

    // The value of the key in the current group read as a signed decimal
    // integer (leading blanks and a sign allowed, reading stops at the first
    // other character; no digits give 0, not the default). A missing key, a
    // pending group or no open file gives the default. Saturates at the
    // 32-bit limits.
    std::int32_t GetInt(std::string_view key, std::int32_t defaultValue) const;

    // The value of the key in the current group without leading and trailing
    // spaces and tabs; an empty value gives "", a missing key the default.
    std::string GetString(std::string_view key, std::string_view defaultValue) const;

    // The key names of the current group in file order; empty when the group
    // is pending.
    std::vector<std::string> KeysOfGroup() const;

    // Writes the decimal text of the value, as SetString.
    void SetInt(std::string_view key, std::int64_t value);

    // Replaces the value of the key in the current group (the key takes the
    // letter case given here) or appends a new key line at the end of the
    // current group. CR and LF in key or value become spaces, so that a value
    // can never break into further lines of the file.
    void SetString(std::string_view key, std::string_view value);

    // Writes the whole file when anything was written since Open (or always
    // after Create), then releases everything. Returns false when the file
    // could not be written (or writes were ignored because it could not be
    // created or read); the file on disk is then the old one, unchanged.
    bool Close();

  private:
    enum class LineKind { Group, Comment, Key };
    struct Line {
        LineKind kind;
        std::string name; // group name, comment text or key
        std::string value;
    };
    static constexpr std::size_t kNoGroup = static_cast<std::size_t>(-1);

    // Index range [first, last) of the current group's lines after its group
    // line; empty when the group is pending.
    std::pair<std::size_t, std::size_t> CurrentGroupRange() const;
    const Line* FindKey(std::string_view key) const;
    std::string Serialize() const;
    void Reset();

    std::filesystem::path path_;
    std::vector<Line> lines_;
    std::size_t currentGroup_ = kNoGroup; // index of the group line, kNoGroup before the first
    std::optional<std::string> pendingGroup_;
    bool isOpen_ = false;
    bool writable_ = false; // false: writes are ignored
    bool created_ = false;  // Create: Close always replaces the file
    bool written_ = false;
    bool ignoredWrite_ = false;
    int createdFd_ = -1; // the temporary file made by Create
    std::filesystem::path createdTemp_;
};

} // namespace tarnix
