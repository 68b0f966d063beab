// The queue file's reader on any bytes: every entry it gives has a link and
// one-line values, and writing what it read and reading that again gives the
// same queue.
#include "core/run/queue.hpp"
#include "fuzz_check.hpp"

#include <string>

namespace {

bool OnOneLine(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const tarnix::LinkQueue queue = tarnix::ReadQueueText(tarnix::fuzz::AsText(bytes, size));
    for (const tarnix::QueueEntry& entry : queue.Entries()) {
        FUZZ_CHECK(!entry.link.empty());
        FUZZ_CHECK(OnOneLine(entry.link) && OnOneLine(entry.title) && OnOneLine(entry.reason) &&
                   OnOneLine(entry.savedPath));
        FUZZ_CHECK(entry.percent >= -1 && entry.percent <= 100);
        FUZZ_CHECK(entry.size >= 0);
    }
    const tarnix::LinkQueue again = tarnix::ReadQueueText(tarnix::QueueText(queue));
    FUZZ_CHECK(again == queue);
    return 0;
}
