/*
 * Builds SRT-ready cue text and decodes character references for the WebVTT and TTML readers.
 * CueTextWriter holds back blanks and line breaks and writes them only when a visible character
 * follows, so blanks at line ends and empty lines vanish. Each visible character goes through
 * MoveTo, which brings the set of open tags to the character's style in the fixed order of
 * kStyleTags. Finish closes what is open and hands back the buffer.
 */
#include "core/text/cue_text.hpp"

#include "core/text/decode.hpp"
#include "core/text/text.hpp"

#include <algorithm>
#include <array>

namespace tarnix {
namespace {

// Outermost first: tags always nest in this order.
struct StyleTag {
    unsigned bit;
    std::string_view open;
    std::string_view close;
};
constexpr std::array<StyleTag, 3> kStyleTags = {{
    {kCueBold, "<b>", "</b>"},
    {kCueItalic, "<i>", "</i>"},
    {kCueUnderline, "<u>", "</u>"},
}};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

void AppendUtf8(std::string& out, std::uint32_t codePoint) {
    // NUL, values past U+10FFFF and surrogate values become U+FFFD; e.g. "&#0;" yields the
    // replacement character.
    if (codePoint == 0 || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        codePoint = 0xFFFD;
    // Standard UTF-8 layout: e.g. U+00A0 becomes 0xC2 0xA0 and U+200E becomes 0xE2 0x80 0x8E.
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

struct NamedReference {
    std::string_view name;
    std::uint32_t codePoint;
};
constexpr std::array<NamedReference, 8> kNamedReferences = {{
    {"amp", '&'},
    {"lt", '<'},
    {"gt", '>'},
    {"quot", '"'},
    {"apos", '\''},
    {"nbsp", 0xA0},
    {"lrm", 0x200E},
    {"rlm", 0x200F},
}};

// Longest name looked at; longer runs of letters are no reference.
constexpr std::size_t kMaxReferenceName = 8;

} // namespace

void CueTextWriter::Add(std::string_view text, unsigned style, bool collapse) {
    for (const char c : text) {
        if (!IsBlank(c)) {
            Visible(c, style);
            continue;
        }
        if (!lineHasText_)
            continue; // blanks at the start of a line
        // The pending run takes the style of its first blank, so a space after a bold word and
        // before a plain one is written inside the bold tag.
        if (pendingBlanks_.empty())
            pendingBlankStyle_ = style;
        if (collapse) {
            if (pendingBlanks_.empty())
                pendingBlanks_ += ' ';
        } else
            pendingBlanks_ += c == '\n' || c == '\r' ? ' ' : c;
    }
}

void CueTextWriter::Break() {
    // Only a line with text asks for a break, so repeated Breaks or a Break before any text add no
    // empty line; blanks waiting at the line's end are dropped.
    if (lineHasText_)
        pendingBreak_ = true;
    lineHasText_ = false;
    pendingBlanks_.clear();
}

std::string CueTextWriter::Finish() {
    // Style 0 closes every open tag; the pending blanks and break are discarded, so trailing
    // whitespace never reaches the output.
    MoveTo(0, false);
    pendingBreak_ = false;
    pendingBlanks_.clear();
    lineHasText_ = false;
    return std::move(out_);
}

void CueTextWriter::Visible(char c, unsigned style) {
    // A pending break wins over pending blanks, so the blanks ending the previous line are never
    // written; MoveTo places the newline after the closes and before the opens.
    if (pendingBreak_) {
        MoveTo(style, true);
        pendingBreak_ = false;
    } else if (!pendingBlanks_.empty()) {
        MoveTo(pendingBlankStyle_, false);
        out_ += pendingBlanks_;
    }
    pendingBlanks_.clear();
    // Switches from the blanks' style to this character's; writes nothing when they agree.
    MoveTo(style, false);
    out_ += c;
    lineHasText_ = true;
}

// Closes the open tags from the outermost one that must change inwards,
// writes the line break (when asked) and opens what `style` needs from there.
void CueTextWriter::MoveTo(unsigned style, bool lineBreak) {
    // `first` is the outermost tag whose bit differs between open_ and style, or the tag count
    // when they agree.
    std::size_t first = kStyleTags.size();
    for (std::size_t k = 0; k < kStyleTags.size(); ++k) {
        if (((open_ ^ style) & kStyleTags[k].bit) != 0) {
            first = k;
            break;
        }
    }
    // Closes innermost first down to `first` and then reopens from there, so tags inside a changed
    // one are closed and reopened even when they stay. Example: open <b><i>, style bold+underline:
    // `first` is italic, so </i> then <u>.
    for (std::size_t k = kStyleTags.size(); k-- > first;) {
        if ((open_ & kStyleTags[k].bit) != 0) {
            out_ += kStyleTags[k].close;
            open_ &= ~kStyleTags[k].bit;
        }
    }
    if (lineBreak)
        out_ += '\n';
    for (std::size_t k = first; k < kStyleTags.size(); ++k) {
        if ((style & kStyleTags[k].bit) != 0) {
            out_ += kStyleTags[k].open;
            open_ |= kStyleTags[k].bit;
        }
    }
}

std::size_t AppendCharacterReference(std::string_view text, std::size_t at, std::string& out) {
    std::size_t pos = at + 1;
    // Numeric form: decimal after "&#", hexadecimal after "&#x" or "&#X".
    if (pos < text.size() && text[pos] == '#') {
        ++pos;
        const bool hex = pos < text.size() && (text[pos] == 'x' || text[pos] == 'X');
        if (hex)
            ++pos;
        const std::size_t digitsFrom = pos;
        std::uint32_t value = 0;
        while (pos < text.size()) {
            const int digit = hex ? HexDigitValue(text[pos])
                                  : (text[pos] >= '0' && text[pos] <= '9' ? text[pos] - '0' : -1);
            if (digit < 0)
                break;
            // Past the last code point the value only has to stay out of range.
            value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + static_cast<unsigned>(digit),
                                            0x110000);
            ++pos;
        }
        // No digits, no ';' or the end of the text means no reference: "&#x;" and "&#65" return 0,
        // while "&#65;" appends "A" and returns 5.
        if (pos == digitsFrom || pos >= text.size() || text[pos] != ';')
            return 0;
        AppendUtf8(out, value);
        return pos + 1 - at;
    }
    const std::size_t nameFrom = pos;
    // Named form: a bounded run of ASCII letters that must end in ';' and match a name exactly,
    // case included, so "&AMP;" returns 0.
    while (pos < text.size() && pos - nameFrom <= kMaxReferenceName &&
           ((text[pos] >= 'a' && text[pos] <= 'z') || (text[pos] >= 'A' && text[pos] <= 'Z')))
        ++pos;
    if (pos >= text.size() || text[pos] != ';')
        return 0;
    const std::string_view name = text.substr(nameFrom, pos - nameFrom);
    for (const auto& reference : kNamedReferences) {
        if (reference.name == name) {
            AppendUtf8(out, reference.codePoint);
            return pos + 1 - at;
        }
    }
    return 0;
}

std::string CleanCueText(std::string_view text) {
    // DecodeText passes NUL bytes through as one-byte characters, so they are swapped for U+FFFD
    // here, and the copy is made only when one is found.
    std::string clean = DecodeText(text, TextEncoding::Utf8);
    if (clean.find('\0') != std::string::npos)
        clean = ReplaceAll(clean, std::string_view("\0", 1), "\xEF\xBF\xBD");
    return clean;
}

} // namespace tarnix
