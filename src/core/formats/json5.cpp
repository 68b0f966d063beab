/*
 * Reads one JavaScript-style literal into an nlohmann tree by recursive descent over a single
 * cursor. Value dispatches on the first character to Object, Array, String, Number or the
 * keywords, and anything it cannot evaluate is stepped over by SkipExpression and becomes null.
 * Object and Array call EndValue after each member, so a value followed by an operator is nulled
 * rather than breaking the read. Every method shares the cursor at_ and the sticky failed_ flag,
 * which only an unclosed block comment sets and which makes the whole read give nothing. ReadJson5
 * turns the tree into compact JSON text together with the offset just past the value.
 */
#include "core/formats/json5.hpp"
#include "core/formats/json5_tree.hpp"
#include "core/text/decode.hpp"
#include "core/text/text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace tarnix {
namespace {

using Json = nlohmann::json;

// Identifiers are ASCII only, so a bare key holding a non-ASCII letter is read only up to that
// letter, is then not followed by ':' and its member is skipped.
bool IsIdentifierStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}

bool IsIdentifierPart(char c) {
    return IsIdentifierStart(c) || (c >= '0' && c <= '9');
}

// Values past U+10FFFF and lone surrogates become U+FFFD before encoding; for example 0xE9 gives
// C3 A9 and 0x1F600 gives F0 9F 98 80.
void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Only a character that can begin a literal is accepted here, so text starting with anything
    // else, including '.', '(' or a backtick, gives nothing before any skipping is tried. The end
    // returned is the cursor just after the value, for callers that read on past it.
    std::optional<Json5Tree> Top() {
        SkipBlanks();
        if (AtEnd())
            return std::nullopt;
        const char c = Peek();
        if (c != '{' && c != '[' && c != '"' && c != '\'' && c != '-' && c != '+' &&
            !(c >= '0' && c <= '9') && !IsIdentifierStart(c))
            return std::nullopt;
        auto value = Value(0);
        if (!value || failed_)
            return std::nullopt;
        return Json5Tree{std::move(*value), at_};
    }

  private:
    bool AtEnd() const { return at_ >= text_.size(); }
    char Peek() const { return text_[at_]; }

    // Blanks and both kinds of comments.
    void SkipBlanks() {
        while (!AtEnd()) {
            const char c = Peek();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++at_;
            } else if (text_.substr(at_).starts_with("//")) {
                const auto end = text_.find('\n', at_);
                at_ = end == std::string_view::npos ? text_.size() : end + 1;
            } else if (text_.substr(at_).starts_with("/*")) {
                const auto end = text_.find("*/", at_ + 2);
                // An unclosed block comment fails the whole read, since everything after it would
                // be comment.
                if (end == std::string_view::npos) {
                    failed_ = true;
                    at_ = text_.size();
                    return;
                }
                at_ = end + 2;
            } else if (static_cast<unsigned char>(c) == 0xC2 && at_ + 1 < text_.size() &&
                       static_cast<unsigned char>(text_[at_ + 1]) == 0xA0) {
                at_ += 2; // a no-break space
            } else {
                return;
            }
        }
    }

    // Past a string's closing quote; false when it never closes.
    bool SkipString(char quote) {
        // A backslash steps over the next character whatever it is, so an escaped quote never
        // closes the string; only backtick strings may span lines, and reaching the end of the
        // text without the quote is false.
        for (++at_; !AtEnd(); ++at_) {
            if (Peek() == '\\')
                ++at_;
            else if (Peek() == quote)
                return ++at_, true;
            else if (quote != '`' && Peek() == '\n')
                return false;
        }
        return false;
    }

    // Over what the reader cannot know, up to the ',' or closing bracket that
    // ends it: brackets in it are balanced, strings and comments skipped.
    bool SkipExpression() {
        // depth counts brackets opened inside the expression. Only at depth zero does a ',' or a
        // closing bracket of any kind end it, and that character is left for the caller, which
        // must check that it is the one it expects. Example: in `f(a, b), next` the inner comma is
        // at depth 1 and passed over, and the stop is the comma before next. Running into the end
        // of the text is false.
        int depth = 0;
        while (!AtEnd()) {
            SkipBlanks();
            if (AtEnd() || failed_)
                break;
            const char c = Peek();
            if (c == '"' || c == '\'' || c == '`') {
                if (!SkipString(c))
                    return false;
                continue;
            }
            if (c == '(' || c == '[' || c == '{') {
                ++depth;
            } else if (c == ')' || c == ']' || c == '}') {
                if (depth == 0)
                    return true;
                --depth;
            } else if (c == ',' && depth == 0) {
                return true;
            }
            ++at_;
        }
        return false;
    }

    std::optional<std::string> String(char quote) {
        std::string out;
        for (++at_; !AtEnd(); ++at_) {
            const char c = Peek();
            if (c == quote) {
                ++at_;
                // Keys and values are text: bytes that are no UTF-8 become U+FFFD.
                return DecodeText(out, TextEncoding::Utf8);
            }
            // A template with a ${} value cannot be known; giving nothing here lets Value skip the
            // whole string with SkipString and put null in its place.
            if (quote == '`' && c == '$' && at_ + 1 < text_.size() && text_[at_ + 1] == '{')
                return std::nullopt; // a template with a value in it
            if (c == '\n' && quote != '`')
                return std::nullopt;
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last byte leaves the string unclosed.
            if (++at_ >= text_.size())
                return std::nullopt;
            const char escaped = Peek();
            switch (escaped) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'v':
                out += '\v';
                break;
            case '0':
                out += '\0';
                break;
            case '\r':
            case '\n':
                break; // a line continued
            case 'x': {
                // \x needs two hex digits after the x and is taken as a code point from 0 to 255,
                // so \xE9 is stored as the two bytes C3 A9.
                const int high = at_ + 2 < text_.size() ? HexDigitValue(text_[at_ + 1]) : -1;
                const int low = high >= 0 ? HexDigitValue(text_[at_ + 2]) : -1;
                if (low < 0)
                    return std::nullopt;
                AppendUtf8(out, static_cast<std::uint32_t>(high * 16 + low));
                at_ += 2;
                break;
            }
            case 'u': {
                auto code = Hex4(at_ + 1);
                if (!code)
                    return std::nullopt;
                at_ += 4;
                if (*code >= 0xD800 && *code <= 0xDBFF && text_.substr(at_ + 1).starts_with("\\u"))
                    if (const auto low = Hex4(at_ + 3); low && *low >= 0xDC00 && *low <= 0xDFFF) {
                        code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
                        at_ += 6;
                    }
                AppendUtf8(out, *code);
                break;
            }
            default:
                out += escaped; // \" \' \\ \/ and any other character as itself
                break;
            }
        }
        return std::nullopt;
    }

    std::optional<std::uint32_t> Hex4(std::size_t from) const {
        if (from + 4 > text_.size())
            return std::nullopt;
        std::uint32_t code = 0;
        for (std::size_t i = from; i < from + 4; ++i) {
            const int digit = HexDigitValue(text_[i]);
            if (digit < 0)
                return std::nullopt;
            code = code * 16 + static_cast<std::uint32_t>(digit);
        }
        return code;
    }

    std::string Identifier() {
        const std::size_t from = at_;
        while (!AtEnd() && IsIdentifierPart(Peek()))
            ++at_;
        return std::string(text_.substr(from, at_ - from));
    }

    std::optional<Json> Number() {
        bool negative = false;
        if (Peek() == '+' || Peek() == '-') {
            negative = Peek() == '-';
            ++at_;
        }
        if (AtEnd())
            return std::nullopt;
        // Infinity and NaN have no JSON form and become null; any other word after a sign fails
        // the read.
        if (IsIdentifierStart(Peek())) {
            const std::string word = Identifier();
            if (word == "Infinity" || word == "NaN")
                return Json(nullptr);
            return std::nullopt;
        }
        const std::string_view rest = text_.substr(at_);
        // from_chars reads the hex digits after the prefix and errors when they overflow 64 bits.
        // Values above INT64_MAX are kept as a double, so 0xFFFFFFFFFFFFFFFF becomes about 1.8e19.
        if (rest.starts_with("0x") || rest.starts_with("0X")) {
            std::uint64_t value = 0;
            const auto [end, error] =
                std::from_chars(rest.data() + 2, rest.data() + rest.size(), value, 16);
            if (error != std::errc{} || end == rest.data() + 2)
                return std::nullopt;
            at_ += static_cast<std::size_t>(end - rest.data());
            if (value > static_cast<std::uint64_t>(INT64_MAX))
                return Json(negative ? -static_cast<double>(value) : static_cast<double>(value));
            return Json(negative ? -static_cast<std::int64_t>(value)
                                 : static_cast<std::int64_t>(value));
        }
        // The scan takes digits, '.', 'e' and 'E', and a sign only right after an exponent letter.
        // So in `1-2` it stops before the '-', and EndValue then nulls the value and skips the
        // rest.
        std::size_t length = 0;
        while (length < rest.size() &&
               std::string_view("0123456789.eE+-").find(rest[length]) != std::string_view::npos &&
               !((rest[length] == '+' || rest[length] == '-') && length > 0 &&
                 rest[length - 1] != 'e' && rest[length - 1] != 'E'))
            ++length;
        const std::string_view digits = rest.substr(0, length);
        if (digits.empty())
            return std::nullopt;
        at_ += length;
        // The token is an integer only when from_chars takes every character of it, so "1e3",
        // "2.5" and "12345678901234567890" (out of int64 range) fall through to the double
        // reading.
        std::int64_t whole = 0;
        if (const auto [end, error] = std::from_chars(digits.data(), digits.data() + length, whole);
            error == std::errc{} && end == digits.data() + length)
            return Json(negative ? -whole : whole);
        // "5." and ".5" are numbers in scripts.
        std::string decimal =
            digits.front() == '.' ? '0' + std::string(digits) : std::string(digits);
        if (decimal.back() == '.')
            decimal.pop_back();
        double value = 0;
        const auto [end, error] =
            std::from_chars(decimal.data(), decimal.data() + decimal.size(), value);
        // A token that is not one number as a whole, such as "1.2.3", or that overflows a double
        // fails the whole read, not just this value.
        if (error != std::errc{} || end != decimal.data() + decimal.size() || !std::isfinite(value))
            return std::nullopt;
        return Json(negative ? -value : value);
    }

    // After a value: anything but a separator or a closing bracket means the
    // value goes on as an expression ("a" + id) that the reader cannot know.
    bool EndValue(Json& value, char closing) {
        // A value must be followed by a separator or its own closing bracket. The last check
        // matters because SkipExpression also stops at a closing bracket of another kind.
        SkipBlanks();
        if (AtEnd())
            return false;
        if (Peek() == ',' || Peek() == closing)
            return true;
        value = nullptr;
        return SkipExpression() && !AtEnd() && (Peek() == ',' || Peek() == closing);
    }

    std::optional<Json> Object(int depth) {
        Json object = Json::object();
        ++at_;
        while (true) {
            SkipBlanks();
            if (AtEnd() || failed_)
                return std::nullopt;
            if (Peek() == '}') {
                ++at_;
                return object;
            }
            if (Peek() == ',') { // a hole left by a member skipped
                ++at_;
                continue;
            }
            std::optional<std::string> key;
            // Bare keys may start with a digit, because the test is IsIdentifierPart, so `720:
            // "..."` is a member.
            if (Peek() == '"' || Peek() == '\'')
                key = String(Peek());
            else if (IsIdentifierPart(Peek()))
                key = Identifier();
            SkipBlanks();
            // Shorthand members such as `{a, b}` come here too: the name is already consumed, and
            // SkipExpression stops at once on the comma.
            if (!key || AtEnd() || Peek() != ':') {
                // A method, a spread or a computed key: not a plain member.
                // It ends at a separator or at this object's end, nothing else.
                if (!SkipExpression() || AtEnd() || (Peek() != ',' && Peek() != '}'))
                    return std::nullopt;
                continue;
            }
            ++at_;
            auto value = Value(depth + 1);
            // The value is read one level deeper than the object, which is how Value enforces
            // kJson5MaxDepth.
            if (!value || failed_ || !EndValue(*value, '}'))
                return std::nullopt;
            // For a repeated key the first value stays and later ones are dropped.
            if (!object.contains(*key))
                object[*key] = std::move(*value);
            // Only a ',' is consumed here; a '}' ends the loop on the next pass.
            if (Peek() == ',')
                ++at_;
        }
    }

    std::optional<Json> Array(int depth) {
        Json array = Json::array();
        ++at_;
        while (true) {
            SkipBlanks();
            if (AtEnd() || failed_)
                return std::nullopt;
            if (Peek() == ']') {
                ++at_;
                return array;
            }
            // An elision such as `[1,,2]` gives null for the hole: Value meets the comma,
            // SkipExpression stops on it at once, and null is pushed. A trailing comma before ']'
            // adds nothing.
            auto value = Value(depth + 1);
            if (!value || failed_ || !EndValue(*value, ']'))
                return std::nullopt;
            array.push_back(std::move(*value));
            if (Peek() == ',')
                ++at_;
        }
    }

    std::optional<Json> Value(int depth) {
        // Depth 0 is the top value, so a literal nested more than 32 levels deep gives nothing at
        // all, not a cut tree.
        if (depth > kJson5MaxDepth)
            return std::nullopt;
        SkipBlanks();
        if (AtEnd() || failed_)
            return std::nullopt;
        const char c = Peek();
        if (c == '{')
            return Object(depth);
        if (c == '[')
            return Array(depth);
        if (c == '"' || c == '\'' || c == '`') {
            const std::size_t from = at_;
            if (auto text = String(c))
                return Json(std::move(*text));
            at_ = from;
            if (!SkipString(c))
                return std::nullopt;
            return Json(nullptr);
        }
        if (c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9'))
            return Number();
        if (IsIdentifierStart(c)) {
            const std::size_t from = at_;
            const std::string word = Identifier();
            if (word == "true")
                return Json(true);
            if (word == "false")
                return Json(false);
            if (word == "null" || word == "undefined")
                return Json(nullptr);
            // A word that is no keyword is taken back, so SkipExpression sees the whole expression
            // from its start, as in `player.src` or `getUrl()`. A longer word such as "trueish" is
            // read whole and is not true.
            at_ = from;
        }
        // A variable, a call, a function: unknown, skipped.
        if (!SkipExpression())
            return std::nullopt;
        return Json(nullptr);
    }

    // A view only: the text must outlive the Reader, which lives only inside ReadJson5Tree.
    std::string_view text_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

} // namespace

std::optional<Json5Tree> ReadJson5Tree(std::string_view text) {
    // Anything past kJson5MaxBytes is cut off first, so an object, array or string that runs past
    // the cut is unclosed and gives nothing.
    return Reader(text.substr(0, kJson5MaxBytes)).Top();
}

std::optional<Json5Text> ReadJson5(std::string_view text) {
    auto tree = ReadJson5Tree(text);
    if (!tree)
        return std::nullopt;
    // Strings hold what the page wrote; bytes that are no UTF-8 are replaced.
    return Json5Text{tree->value.dump(-1, ' ', false, Json::error_handler_t::replace), tree->end};
}

} // namespace tarnix
