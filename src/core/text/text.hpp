// Small text helpers shared by every part of the program: marker cuts,
// integer reading, percent-decoding, size texts and file-name cleaning.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnix {

// How positions and lengths are counted: UTF-8 code points for the text the
// program shows and scrapes, bytes for the single-byte subtitle tool.
enum class TextUnit { CodePoints, Bytes };

// The text between the first `start` marker and the first `end` marker after
// it. A missing start marker cuts from the position equal to the marker's
// length; a missing end marker gives the empty text (with includeEnd, the end
// marker is part of the result). Markers compare case-sensitively; an empty
// marker is never found.
std::string TextBetween(std::string_view text, std::string_view start, std::string_view end,
                        bool includeEnd = false, TextUnit unit = TextUnit::CodePoints);

// Leading decimal integer: blanks and tabs skipped, an optional sign, digits
// up to the first non-digit; no digits give 0. Saturates instead of
// overflowing.
std::int64_t ReadInteger(std::string_view text);

// Spaces (only the space character) removed at both ends.
std::string_view TrimSpaces(std::string_view text);

// "%XX" (either case) becomes the byte XX; "+" stays. Decoding stops at a "%"
// that is not followed by two hexadecimal digits, dropping the rest.
std::string PercentDecode(std::string_view text);

// The value of a hex digit (either case), -1 for any other character.
int HexDigitValue(char c);

// Every byte outside the unreserved set (A-Z a-z 0-9 - . _ ~) as %XX.
std::string PercentEncode(std::string_view text);

// A byte count as the status line shows it: "1023 B", "1.50 KB", ... "TB";
// the empty text from 1024^5 on. Always with a decimal point, whatever the
// process locale.
std::string SizeText(std::int64_t bytes);

// Longest file name stem we produce, in bytes, so that stem + extension +
// ".part" stays within a Linux file name.
inline constexpr std::size_t kMaxFileStemBytes = 200;

// Text from outside without the characters that would steer a terminal or
// hide what a name says: NUL and the other C0 controls, DEL, the C1 controls
// (U+0080-U+009F) and the bidirectional embeddings, overrides and isolates
// (U+202A-U+202E, U+2066-U+2069). Everything else stays byte for byte.
std::string PrintableText(std::string_view text);

// A clip title made fit for a file name: PrintableText of it with
// \ / : * ? < > | removed (one that stood between spaces leaves one space),
// double quotes and "&quot;" become "'", leading dots and spaces and trailing
// spaces trimmed (no hidden file), at most kMaxFileStemBytes bytes cut at a
// character boundary. The result never holds a NUL; it may be empty (see
// FileStem).
std::string CleanFileName(std::string_view title);

// At most `maxBytes` bytes of the text, cut before a character that would
// not fit whole (never inside one of UTF-8's multi-byte sequences).
std::string_view CutAtCharacter(std::string_view text, std::size_t maxBytes);

// Number of UTF-8 code points (bytes that are not continuation bytes).
std::size_t CodePointCount(std::string_view text);

// Every occurrence of `from` replaced by `to`.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// ASCII-only case folding and comparison.
std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

} // namespace tarnix
