// Files as the core uses them. Paths are UTF-8 text everywhere in the core;
// each system's side turns them into what its file interface takes (UTF-16
// on Windows). Files written whole never leave half a file: the new content
// goes to a temporary file beside the target and is renamed over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarnix {

// A path from UTF-8 text, and back; std::filesystem would take the narrow
// text in the system's code page on Windows.
inline std::filesystem::path Utf8Path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}
inline std::string Utf8Text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Descriptors of open files (the C runtime's on Windows); -1 for none.
// A new file for reading and writing, emptied when it exists.
int CreateFileForWriting(const std::string& path);
// An existing file for reading; `missing` tells a file that is not there
// from one that cannot be read.
int OpenFileForReading(const std::string& path, bool* missing = nullptr);
// Up to `size` bytes; 0 at the end, -1 on failure.
std::ptrdiff_t ReadFromFile(int fd, char* buffer, std::size_t size);
// Writes every byte, retrying short writes; false on any failure.
bool WriteAll(int fd, std::string_view bytes);
// Writes every byte at `offset`, leaving the rest of the file as it is.
bool WriteAt(int fd, std::string_view bytes, std::int64_t offset);
// Makes the file `size` bytes long, reserving the disk space where the file
// system can; false when the disk cannot hold it.
bool ReserveFileSize(int fd, std::int64_t size);
// Cuts or extends the file to `size` bytes.
bool ResizeFile(int fd, std::int64_t size);
// Closes the file; false when its last writes failed.
bool CloseFile(int fd);

// Renames a file over another in the same folder or file system.
bool RenameReplacing(const std::string& from, const std::string& to);

// A new, empty folder named `prefix` and six random characters inside
// `parent`; empty when it cannot be made.
std::string MakeUniqueFolder(const std::filesystem::path& parent, std::string_view prefix);

// Removes a folder when it is empty; a folder that still holds files stays.
void RemoveEmptyFolder(const std::string& path);

struct TempFile {
    int fd = -1;
    std::filesystem::path path;
};

// A new, empty file in the target's folder, named after the target.
TempFile MakeTempBeside(const std::filesystem::path& target);

// Closes and removes a temporary file that is not wanted after all.
void DiscardTemp(TempFile& temp);

// Writes the bytes into the temporary file, makes them durable and renames
// the temporary file over the target. On any failure the temporary file is
// removed and the target is left as it was.
bool CommitTemp(TempFile& temp, const std::filesystem::path& target, std::string_view bytes);

// The whole file written at once through a temporary file beside it.
bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// Moves a file, replacing the destination: a rename, or a copy and rename
// across file systems. A failed copy leaves the source where it was.
bool MoveFileReplacing(const std::string& from, const std::string& to);

// Removes a file, ignoring a missing one.
void RemoveQuietly(const std::string& path);

} // namespace tarnix
