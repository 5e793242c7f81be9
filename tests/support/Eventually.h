#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

// The one bounded wait of the tests: no test waits on a fixed pause or
// without a deadline.
namespace testsupport {

// The end of a bounded loop. A loop that does work of its own round after
// round (a race test's posting thread, a server's flood) rather than wait
// asks it whether its time is up; several waits that share one bound take
// what is left of it as their timeout.
class Deadline
{
public:
    explicit Deadline(std::chrono::steady_clock::duration timeout) : m_end(std::chrono::steady_clock::now() + timeout) {}

    bool passed() const { return std::chrono::steady_clock::now() >= m_end; }
    std::chrono::steady_clock::duration left() const
    {
        return std::max(m_end - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
    }

private:
    std::chrono::steady_clock::time_point m_end;
};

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
    const Deadline deadline(timeout);
    for (;;) {
        if (step)
            step();
        if (done())
            return true;
        if (deadline.passed())
            return false;
        if (pause > std::chrono::steady_clock::duration::zero())
            std::this_thread::sleep_for(pause);
        else
            std::this_thread::yield();
    }
}

// Runs `step` for `duration`, `pause` between the rounds: what a test that
// shows something does not happen gives it the time to.
inline void stepFor(std::chrono::steady_clock::duration duration, const std::function<void()>& step,
                    std::chrono::steady_clock::duration pause = std::chrono::milliseconds(1))
{
    eventually([] { return false; }, duration, step, pause);
}

} // namespace testsupport
