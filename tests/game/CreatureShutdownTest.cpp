// The end of the program while the followed creature walks: the dispatcher's
// shutdown runs the pending events and those they post until none is left,
// and the walk posts no successor from then on, so the shutdown ends.
#include "CreatureTestSupport.h"
#include "support/Eventually.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace creaturetest;

namespace {

class CreatureShutdown : public CreatureWorld
{
};

} // namespace

TEST_F(CreatureShutdown, AFollowedWalkLetsTheDispatchersShutdownEnd)
{
    const CreaturePtr creature = make();
    creature->setCameraFollowing(true);
    place(creature, Origin);
    advance(1000);
    creature->walk(Origin, Origin.translatedToDirection(Zan::South));
    advance(10);
    ASSERT_TRUE(creature->isWalking());

    // After the shutdown the dispatcher refuses every post, so it runs in a
    // child process of its own: the cases after this one keep theirs. A
    // shutdown that never ends would hang the suite: a watchdog ends the
    // child with a failure instead. The child is the program started again
    // for this case alone, not a fork of a process with threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atomic<bool> done{false};
            std::thread watchdog([&done] {
                if (!testsupport::eventually([&done] { return done.load(); }, std::chrono::seconds(10), {},
                                             std::chrono::milliseconds(50))) {
                    std::fprintf(stderr, "the dispatcher's shutdown did not end within 10 s\n");
                    std::_Exit(1);
                }
            });
            g_dispatcher.shutdown();
            done = true;
            watchdog.join();
            if (!g_dispatcher.isStopped()) {
                std::fprintf(stderr, "the dispatcher is not stopped after its shutdown\n");
                std::_Exit(2);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
