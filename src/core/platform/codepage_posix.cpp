/*
 * Converts Windows-1251 bytes to UTF-8 with iconv, through a 4096-byte buffer whose output is
 * appended after each call. A byte iconv rejects becomes U+FFFD and is skipped, so conversion goes
 * on after it.
 */
#include "core/platform/codepage.hpp"

#include <iconv.h>

#include <cerrno>
#include <memory>

namespace tarnix {

std::optional<std::string> Windows1251ToUtf8(std::string_view bytes) {
    using IconvHandle = std::unique_ptr<void, int (*)(iconv_t)>;
    IconvHandle cd(iconv_open("UTF-8", "WINDOWS-1251"), &iconv_close);
    if (cd.get() == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string out;
    out.reserve(bytes.size() * 2);
    // iconv takes char** for its input but only advances the pointer.
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        // E2BIG only means the buffer is full; the loop goes round again with an empty buffer.
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            // A byte the code page leaves undefined.
            out.append("\xEF\xBF\xBD");
            ++in;
            --inLeft;
        }
    }
    return out;
}

} // namespace tarnix
