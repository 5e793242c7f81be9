// The client object's draw events: which pools have game content, the game
// map widget's look-up and lifetime, and the steps it has the widget take.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/Client.h"
#include "game/Game.h"
#include "runtime/EventDispatcher.h"
#include "StandInMapWidget.h"
#include "ui/UIManager.h"
#include "support/UIWidgetTestSupport.h"

using gametest::StandInMapWidget;

namespace {

constexpr DrawPoolType pool(int n) { return static_cast<DrawPoolType>(n); }

// Real widgets over a fresh Lua state, the stand-in map widget among them.
class ClientDraw : public uitest::WidgetTest
{
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        g_luaInterface.declareClass<StandInMapWidget, UIWidget>();
        g_ui.init();
    }
    void TearDown() override
    {
        // g_client outlives the test and lets its map widget go on a draw made offline. So the
        // disconnect comes first and the draw second, both before the base tears down the
        // surroundings the widget lives in.
        g_game.processDisconnect();
        g_client.draw(DrawPoolType::MAP);
        WidgetTest::TearDown();
    }

    // This only puts the widget in the tree; the client learns of it at the next map pool draw
    // while online. The caller shares ownership, so the recorded calls can still be read after
    // destroy().
    std::shared_ptr<StandInMapWidget> addMapWidget(const std::string& id = Client::MapWidgetId)
    {
        auto widget = std::make_shared<StandInMapWidget>();
        widget->setId(id);
        g_ui.getRootWidget()->addChild(widget);
        return widget;
    }

    // Gives one digit per pool number from 0 to 5, '1' where the client has content. In "110110"
    // pools 0, 1, 3 and 4 are drawn, while 2, the light, and 5 are not.
    static std::string canDrawRow()
    {
        std::string row;
        for (int n = 0; n <= 5; ++n)
            row += g_client.canDraw(pool(n)) ? '1' : '0';
        return row;
    }
};

} // namespace

TEST_F(ClientDraw, PoolsWithGameContentFollowTheSessionAndTheWidgetsLights)
{
    EXPECT_EQ(canDrawRow(), "000010") << "offline: the user interface only";
    g_game.processGameStart();
    EXPECT_EQ(canDrawRow(), "110110") << "online without a map widget: no light";

    auto widget = addMapWidget();
    g_client.draw(DrawPoolType::MAP);
    EXPECT_EQ(canDrawRow(), "110110") << "a view without lights";
    // The flag is read when canDraw asks, so digit 2 turns on without another draw.
    widget->drawingLights = true;
    EXPECT_EQ(canDrawRow(), "111110");

    // No draw follows this disconnect, so the client still holds a widget with its lights on; the
    // light's digit falls because the session has ended.
    g_game.processDisconnect();
    EXPECT_EQ(canDrawRow(), "000010");
}

TEST_F(ClientDraw, TheMapWidgetIsFoundByTheMapPoolKeptWhileOnlineAndDroppedByADrawOffline)
{
    g_game.processGameStart();
    // Online without the widget: nothing drawn, no error, asked again later.
    for (int n : {0, 1, 2, 3})
        g_client.draw(pool(n));
    EXPECT_FALSE(g_client.getMapWidget());

    // A widget of that id that is no map widget counts as none.
    auto plain = std::make_shared<UIWidget>();
    plain->setId(Client::MapWidgetId);
    g_ui.getRootWidget()->addChild(plain);
    g_client.draw(DrawPoolType::MAP);
    EXPECT_FALSE(g_client.getMapWidget());
    // Taken out of the tree so that the id leads to the real map widget added next.
    plain->destroy();

    auto widget = addMapWidget();
    // Only the map pool looks it up.
    g_client.draw(DrawPoolType::CREATURE_INFORMATION);
    g_client.draw(DrawPoolType::LIGHT);
    EXPECT_TRUE(widget->calls.empty());
    g_client.draw(DrawPoolType::MAP);
    g_client.draw(DrawPoolType::LIGHT);
    g_client.draw(DrawPoolType::CREATURE_INFORMATION);
    g_client.draw(DrawPoolType::FOREGROUND_MAP);
    // The numbers are pool values in the order of the draws: map 0, light 2, creature information
    // 1, foreground 3. The leading "draw 0" shows that the draw which finds the widget is also
    // passed on to it.
    EXPECT_EQ(widget->calls, (std::vector<std::string>{"draw 0", "draw 2", "draw 1", "draw 3"}));
    EXPECT_EQ(g_client.getMapWidget().get(), static_cast<GameMapWidget*>(widget.get()));

    // Kept while online, even once it has left the tree.
    widget->destroy();
    widget->calls.clear();
    g_client.draw(DrawPoolType::MAP);
    EXPECT_EQ(widget->calls, (std::vector<std::string>{"draw 0"}));

    g_game.processDisconnect();
    widget->calls.clear();
    // Counted after the disconnect but before the draw: a difference of exactly one shows that the
    // draw releases the reference and the disconnect alone does not.
    const long held = widget.use_count();
    g_client.draw(DrawPoolType::FOREGROUND_MAP);
    EXPECT_FALSE(g_client.getMapWidget());
    EXPECT_TRUE(widget->calls.empty());
    EXPECT_EQ(widget.use_count(), held - 1) << "the client let go of its reference";
}

TEST_F(ClientDraw, TheTextPassRunsInPreDrawBeforeThePoolsAreRecorded)
{
    g_game.processGameStart();
    auto widget = addMapWidget();
    // preDraw does not look the widget up, so a map draw has to make it known first; the "draw 0"
    // this records is then cleared.
    g_client.draw(DrawPoolType::MAP);
    widget->calls.clear();

    // What the texts' events change is known when the pass asks which
    // pools to record.
    g_textDispatcher.addEvent([&] { widget->calls.push_back("text"); });
    g_client.preDraw();
    g_client.draw(DrawPoolType::CREATURE_INFORMATION);
    g_client.draw(DrawPoolType::FOREGROUND_MAP);
    EXPECT_EQ(widget->calls, (std::vector<std::string>{"rect", "attached", "text", "draw 1", "draw 3"}));

    // Offline the pass does not run.
    g_game.processDisconnect();
    bool ran = false;
    g_textDispatcher.addEvent([&] { ran = true; });
    // The client still holds the widget here, so it is the ended session, not a missing widget,
    // that keeps the texts from running.
    g_client.preDraw();
    g_client.draw(DrawPoolType::FOREGROUND_MAP);
    EXPECT_FALSE(ran);
    // Polling by hand proves the event was still queued and also uses it up: it captures the local
    // ran by reference and must not run after the test has returned.
    g_textDispatcher.poll();
    EXPECT_TRUE(ran);
}

TEST_F(ClientDraw, PreDrawRefreshesTheViewAndEndsAFadeOnce)
{
    struct Case
    {
        const char* name;
        bool tilesRequested, fading, fadeDone;
        float level;
        std::vector<std::string> firstFrame, secondFrame;
    };
    const std::vector<std::string> plain{"rect", "attached"};
    const std::vector<std::string> tiles{"rect", "tiles", "attached"};
    const std::vector<std::string> fadeEnds{"rect", "fade done", "attached"};
    // Each case runs two frames to show what carries over. A tiles request is spent by the first
    // frame. A fade at 1.0 ends in the first frame and leads to a tiles step in the second,
    // without a second "fade done". At 0.99, or with the fade already done or not running, both
    // frames stay plain.
    const Case cases[] = {
        {"idle", false, false, false, 1.0f, plain, plain},
        {"tiles asked", true, false, false, 0.0f, tiles, plain},
        {"fade reaches 1", false, true, false, 1.0f, fadeEnds, tiles},
        {"fade short of 1", false, true, false, 0.99f, plain, plain},
        {"fade already done", false, true, true, 1.0f, plain, plain},
        {"not fading", false, false, false, 1.0f, plain, plain},
    };

    // Without a widget it does nothing (and does not look one up).
    auto early = addMapWidget();
    g_client.preDraw();
    EXPECT_TRUE(early->calls.empty());
    early->destroy();

    g_game.processGameStart();
    for (const Case& c : cases) {
        auto widget = addMapWidget();
        g_client.draw(DrawPoolType::MAP);
        ASSERT_EQ(g_client.getMapWidget().get(), static_cast<GameMapWidget*>(widget.get())) << c.name;
        widget->calls.clear();
        widget->visibleTilesRequested = c.tilesRequested;
        widget->fading = c.fading;
        widget->fadeDone = c.fadeDone;
        widget->fadeLevel = c.level;
        g_client.preDraw();
        EXPECT_EQ(widget->calls, c.firstFrame) << c.name;
        widget->calls.clear();
        g_client.preDraw();
        EXPECT_EQ(widget->calls, c.secondFrame) << c.name;

        // The next case's widget replaces this one once the client lets go.
        widget->destroy();
        // The offline draw is what releases the old widget. Without it the client could still hold
        // that one when the next case draws, and the ASSERT_EQ on getMapWidget would stop the
        // test.
        g_game.processDisconnect();
        g_client.draw(DrawPoolType::MAP);
        g_game.processGameStart();
    }
}

TEST_F(ClientDraw, AsynchronousTexturesAndTheCatalogFollowTheProtocolVersionAndTheLegacyFeature)
{
    struct Case
    {
        uint16_t version;
        bool legacyAssets;
        bool expected;
    };
    // The boundary lies between 1280 and 1281, and the legacy feature turns the answer off even at
    // 1281. The feature is set in every round, so the true of the third case does not leak into
    // 1332.
    const Case cases[] = {{1280, false, false}, {1281, false, true}, {1281, true, false}, {1332, false, true}, {0, false, false}};
    for (const Case& c : cases) {
        g_game.setProtocolVersion(c.version);
        g_game.setFeature(Zan::GameLegacyAssets, c.legacyAssets);
        EXPECT_EQ(g_client.isLoadingAsyncTexture(), c.expected) << c.version << " " << c.legacyAssets;
        EXPECT_EQ(g_client.isUsingProtobuf(), c.expected) << c.version << " " << c.legacyAssets;
    }
    // g_game is shared with other tests, so the version and features go back to their unset state.
    g_game.setProtocolVersion(0);
    g_game.resetFeatures();
}
