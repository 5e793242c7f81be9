#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "runtime/Event.h"
#include "core/EventCallback.h"

namespace {

// Holds its own address, as a short string points into itself: only its
// move constructor may move it, a copy of its bytes breaks it.
struct SelfPointing
{
    SelfPointing() = default;
    SelfPointing(const SelfPointing&) {}
    SelfPointing(SelfPointing&&) noexcept {}
    SelfPointing& operator=(const SelfPointing&) = delete;
    bool intact() const { return self == this; }
    const SelfPointing* self = this;
};

// Makes a callback that holds token and adds to runs each time it is called.
using CallbackMaker = EventCallback (*)(const std::shared_ptr<int>& token, int& runs);

struct CallableCase
{
    const char* name;
    CallbackMaker make;
};

// Kept inside, kept on the heap, and the captures that a byte copy would
// break or that only move.
const CallableCase callableCases[] = {
    {"small capture", [](const std::shared_ptr<int>& token, int& runs) -> EventCallback {
         return [token, &runs] { ++runs; };
     }},
    {"refers to itself", [](const std::shared_ptr<int>& token, int& runs) -> EventCallback {
         return [token, &runs, self = SelfPointing()] { runs += self.intact() ? 1 : 100; };
     }},
    {"larger than the inline room",
     [](const std::shared_ptr<int>& token, int& runs) -> EventCallback {
         std::array<char, EventCallback::InlineSize + 16> pad{};
         pad.back() = 1;
         return [token, &runs, pad] { runs += pad.back(); };
     }},
    {"move-only", [](const std::shared_ptr<int>& token, int& runs) -> EventCallback {
         return [owned = std::make_unique<std::shared_ptr<int>>(token), &runs] { runs += *owned ? 1 : 100; };
     }},
    {"std::function", [](const std::shared_ptr<int>& token, int& runs) -> EventCallback {
         std::function<void()> function = [token, &runs] { ++runs; };
         return function;
     }},
    {"own state", [](const std::shared_ptr<int>& token, int& runs) -> EventCallback {
         return [token, &runs, calls = 0]() mutable { runs = ++calls; };
     }},
};

} // namespace

TEST(EventCallback, EveryKindOfCallableRunsAfterMovesAndReleasesItsCaptureOnce)
{
    for (const CallableCase& callable : callableCases) {
        SCOPED_TRACE(callable.name);
        auto token = std::make_shared<int>(0);
        auto replaced = std::make_shared<int>(0);
        int runs = 0;
        int replacedRuns = 0;

        EventCallback made = callable.make(token, runs);
        ASSERT_TRUE(made);
        EventCallback moved(std::move(made));
        EXPECT_FALSE(made);
        // Assigning over a held callable releases that one.
        EventCallback assigned = callable.make(replaced, replacedRuns);
        assigned = std::move(moved);
        EXPECT_FALSE(moved);
        EXPECT_EQ(replaced.use_count(), 1);

        // Moves in a growing vector, as the dispatcher's lists make them.
        std::vector<EventCallback> list;
        list.push_back(std::move(assigned));
        for (int i = 0; i < 8; ++i)
            list.push_back(callable.make(replaced, replacedRuns));
        EXPECT_EQ(token.use_count(), 2);

        list.front()();
        list.front()();
        EXPECT_EQ(runs, 2);
        EXPECT_EQ(replacedRuns, 0);

        list.front() = nullptr;
        EXPECT_FALSE(list.front());
        EXPECT_EQ(token.use_count(), 1);
        list.clear();
        EXPECT_EQ(replaced.use_count(), 1);
    }
}

TEST(EventCallback, EmptyOnesTestFalseThrowWhenCalledAndLeaveTheirEventUnexecuted)
{
    void (*nullFunction)() = nullptr;
    std::vector<EventCallback> empties;
    empties.emplace_back();
    empties.emplace_back(nullptr);
    empties.emplace_back(std::function<void()>());
    empties.emplace_back(nullFunction);
    for (EventCallback& empty : empties) {
        EXPECT_FALSE(empty);
        EXPECT_THROW(empty(), std::bad_function_call);
    }

    auto event = std::make_shared<Event>(std::function<void()>());
    event->execute();
    EXPECT_FALSE(event->isExecuted());
}

// A callable's captures may reach its own event while they are released
// (the last owner of some object cancels the event in its destructor): the
// callback must already be empty then, or it would be destroyed twice.
TEST(EventCallback, ACaptureReleasedByCancelMayCancelTheSameEventAgain)
{
    struct CancelOnRelease
    {
        std::shared_ptr<std::weak_ptr<Event>> event;
        int* releases;
        CancelOnRelease(std::shared_ptr<std::weak_ptr<Event>> e, int* r) : event(std::move(e)), releases(r) {}
        CancelOnRelease(CancelOnRelease&&) noexcept = default;
        ~CancelOnRelease()
        {
            if (!event)
                return; // moved from
            ++*releases;
            if (auto owner = event->lock())
                owner->cancel();
        }
    };
    auto handle = std::make_shared<std::weak_ptr<Event>>();
    int releases = 0;
    auto event = std::make_shared<Event>([guard = CancelOnRelease(handle, &releases)] {});
    *handle = event;

    event->cancel();
    EXPECT_EQ(releases, 1);
    EXPECT_TRUE(event->isCanceled());
    event->execute();
    EXPECT_FALSE(event->isExecuted());
}

TEST(EventCallback, AThrowingCallableIsReleasedAndItsEventNeverRunsAgain)
{
    auto token = std::make_shared<int>(0);
    int runs = 0;
    auto event = std::make_shared<Event>([token, &runs] {
        ++runs;
        throw std::runtime_error("event failed");
    });
    EXPECT_THROW(event->execute(), std::runtime_error);
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_FALSE(event->isExecuted());
    event->execute();
    EXPECT_EQ(runs, 1);
}
