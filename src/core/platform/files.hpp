// Files written so that a failure never leaves half a file: the new content
// goes to a temporary file beside the target and is renamed over it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace tarnix {

// Writes every byte, retrying short writes; false on any failure.
bool WriteAll(int fd, std::string_view bytes);

// The process's file creation mask, read without changing it (umask() would
// change it for every thread for a moment).
mode_t CurrentUmask();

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
