// What the WebVTT and TTML readers share: the writer of a cue's SRT-ready
// text from styled runs, character references, and the cap on times.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnix {

// Cue times beyond this many hours are not read, so that sums of times and
// offsets stay far from the limits of 64 bits.
inline constexpr std::int64_t kMaxCueHours = 99999;
inline constexpr std::int64_t kMaxCueMs = kMaxCueHours * 3600 * 1000;

// The styles SRT text can show, as bits.
enum CueStyle : unsigned { kCueBold = 1, kCueItalic = 2, kCueUnderline = 4 };

// Builds a cue's text from runs of styled characters and line breaks. Tags
// are opened just before the characters that need them and always nest as
// <b><i><u>, so the text never holds an empty or unclosed tag. Blanks at the
// start and end of a line and lines without visible characters are left out.
class CueTextWriter {
  public:
    // With `collapse`, every run of blanks (line ends included) becomes one
    // space, as XML's default white-space handling does; without, blanks stay
    // as written except that CR and LF become spaces (lines only end by
    // Break).
    void Add(std::string_view text, unsigned style, bool collapse);
    void Break();

    // The text with every tag closed; empty when nothing visible was added.
    std::string Finish();

  private:
    void Visible(char c, unsigned style);
    void MoveTo(unsigned style, bool lineBreak);

    std::string out_;
    std::string pendingBlanks_;
    unsigned pendingBlankStyle_ = 0;
    unsigned open_ = 0;
    bool lineHasText_ = false;
    bool pendingBreak_ = false;
};

// The character reference at text[at] (which is '&'): "&amp;", "&lt;",
// "&gt;", "&quot;", "&apos;", "&nbsp;", "&lrm;", "&rlm;", "&#N;" and "&#xH;".
// Appends its UTF-8 text and returns its length; returns 0 for anything else
// (the '&' is then plain text).
std::size_t AppendCharacterReference(std::string_view text, std::size_t at, std::string& out);

// Well-formed UTF-8: invalid bytes and NUL become U+FFFD.
std::string CleanCueText(std::string_view text);

} // namespace tarnix
