#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "assets/AssetTestSupport.h"
#include "runtime/EventDispatcher.h"
#include "support/DatWriter.h"
#include "support/ManualClock.h"

namespace gametest {

// Game state over thing types written by DatWriter, with the clock driven by
// hand and the dispatchers pumped as the main loop pumps them.
class GameStateTest : public assettest::ThingsTest
{
protected:
    // A pass of the logic dispatcher and one of the text dispatcher.
    static void pump()
    {
        g_dispatcher.poll();
        g_textDispatcher.poll();
    }
    // Moves the clock on and pumps once.
    void advance(int64_t millis)
    {
        clock.advanceMillis(millis);
        pump();
    }
    // Loads the file and sets g_game for its layout.
    void loadThings(const testsupport::DatWriter& dat) { ASSERT_TRUE(load(dat)); }

    testsupport::ManualClock clock;
};

} // namespace gametest
