// Where a finished file goes in a folder without replacing anything there:
// "Title.ext", else "Title (2).ext", "Title (3).ext"..., each name taken with
// a link that never replaces, so that two runs never pick the same one.
#pragma once

#include <string>
#include <string_view>

namespace tarnix {

// `path` with " (N)" before its extension: "dir/Clip.mp4" and 3 give
// "dir/Clip (3).mp4"; N 1 gives the path itself. Folder names are never
// touched; a name without extension gets " (N)" at its end.
std::string NumberedPath(std::string_view path, int number);

// Whether `path`, or its ".srt" companion when `withSubtitles`, is there.
bool NameTaken(const std::string& path, bool withSubtitles);

// The first of `wanted`, "wanted (2)"... that is free (NameTaken false) when
// looked at; a hint for the ".part" file, not a claim.
std::string FirstFreeName(const std::string& wanted, bool withSubtitles);

// As FirstFreeName, but a name whose ".part" was kept to be continued (its
// validator beside it, the file itself not there) counts as free: the first
// free or kept one.
std::string FirstFreeOrKeptName(const std::string& wanted, bool withSubtitles);

// Moves `from` to the first free name of `wanted` without ever replacing a
// file: a hard link that fails on an existing name (a copy into a file
// created with O_EXCL across file systems), then `from` is removed. Returns
// the name taken, or the empty text (with errno set) when none could be;
// `from` is then left where it was.
std::string PlaceWithoutReplacing(const std::string& from, const std::string& wanted,
                                  bool withSubtitles);

// `name` inside `folder`, which is a folder with or without its final
// separator ("clips" and "clips/" both give "clips/name"); the empty folder
// is the current one.
std::string InFolder(std::string_view folder, std::string_view name);

// Makes `folder` and its parents as needed and proves that a file can be
// created in it. False with `why` set (the system's words) when not.
bool PrepareSaveFolder(const std::string& folder, std::string* why);

} // namespace tarnix
