#pragma once

#include <chrono>
#include <functional>
#include <thread>

// The one bounded wait of the tests: no test waits on a fixed pause or
// without a deadline.
namespace testsupport {

// Runs `step` (the loop a test drives: a dispatcher's poll, a window's
// events; none by default) and checks `done`, round after round, until
// `done` holds or `timeout` has passed; whether it held. A round that left
// `done` false waits `pause` before the next (a zero pause only yields the
// thread). A caller that must not step once more when `done` already holds
// checks it first.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::steady_clock::duration timeout = std::chrono::seconds(10),
                       const std::function<void()>& step = {},
                       std::chrono::steady_clock::duration pause = std::chrono::milliseconds(1))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (step)
            step();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (pause > std::chrono::steady_clock::duration::zero())
            std::this_thread::sleep_for(pause);
        else
            std::this_thread::yield();
    }
}

} // namespace testsupport
