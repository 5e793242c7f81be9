// The end of the program while the followed creature walks: the dispatcher's
// shutdown runs the pending events and those they post until none is left,
// and the walk posts no successor from then on, so the shutdown ends.
// Alone in its program: after it the dispatcher refuses every post.
#include "CreatureTestSupport.h"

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

    // A shutdown that never ends would hang the suite: a watchdog ends the
    // program with a failure instead.
    std::atomic<bool> done{false};
    std::thread watchdog([&done] {
        for (int i = 0; i < 200 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!done) {
            std::fprintf(stderr, "the dispatcher's shutdown did not end within 10 s\n");
            std::_Exit(1);
        }
    });
    g_dispatcher.shutdown();
    done = true;
    watchdog.join();
    EXPECT_TRUE(g_dispatcher.isStopped());
}
