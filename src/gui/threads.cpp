/*
 * Starts work on detached threads, each of which first runs the preparation that was set when it
 * was started.
 */
#include "gui/threads.hpp"

#include <system_error>
#include <thread>

namespace tarnix {
namespace {

std::function<void()>& Preparation() {
    static std::function<void()> prepare;
    return prepare;
}

} // namespace

void SetThreadPreparation(std::function<void()> prepare) {
    Preparation() = std::move(prepare);
}

bool StartDetachedThread(std::function<void()> work) {
    try {
        // Captures a copy of the current preparation, so a later SetThreadPreparation does not
        // affect threads already started.
        std::thread([prepare = Preparation(), work = std::move(work)] {
            if (prepare)
                prepare();
            work();
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace tarnix
