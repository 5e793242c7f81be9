/*
 * Checks the floating numbers and speech texts of the map: how they merge, expire, queue, draw and
 * take their wording from the message mode. Time moves only when a test moves the clock, and
 * queued work runs only when a test polls a dispatcher, so each limit can be tested a millisecond
 * before and exactly on it. The optimisation flag, fonts, text scales and the map's texts are
 * global, so whatever a test changes has to be put back.
 */
#include "app/GraphicalApplication.h"
#include "game/AnimatedText.h"
#include "game/GameStateTest.h"
#include "game/StaticText.h"
#include "map/Map.h"
#include "support/TestFonts.h"

namespace {

// Adds fonts and the text settings to the game state fixture, and undoes both in the opposite
// order.
class TextTest : public gametest::GameStateTest
{
protected:
    void SetUp() override
    {
        GameStateTest::SetUp();
        // The fonts come first: the setup file written next refers to them by the name "plain",
        // and loadFonts looks them up.
        ASSERT_TRUE(testsupport::importTestFonts(m_dir));
        write("data/setup.zaml", "font\n  animated-text: plain\n  static-text: plain\n");
        g_gameConfig.init();
        g_gameConfig.loadFonts();
        // Optimisation halves the lifetimes, so the tests start with it off and turn it on
        // themselves where they mean to.
        g_app.optimize(false);
    }
    void TearDown() override
    {
        g_app.optimize(true);
        // The map outlives the fixture; texts left on it would be counted by the next test.
        g_map.cleanTexts();
        g_fonts.clearFonts();
        GameStateTest::TearDown();
    }
    // Passes of the main loop until the text's messages are gone (each
    // expiry schedules the next one).
    void expireAll(const StaticTextPtr& text)
    {
        // The limit of 16 passes leaves room for the eleven messages a text can hold, and makes a
        // text that never empties fail the caller's check instead of hanging the run.
        for (int pass = 0; pass < 16 && text->getMessagesCount() > 0; ++pass)
            pump();
    }

    // The text is not put on the map; a test that needs its age running calls onAppear itself.
    static AnimatedTextPtr number(const std::string& text, int color = 180) { return std::make_shared<AnimatedText>(text, color); }
};

TEST_F(TextTest, ANumberMergesIntoAYoungTextOfItsColourWithinThirtyTwoBits)
{
    struct Case
    {
        std::string first;
        std::string second;
        int64_t after;
        int secondColor;
        bool merged;
        std::string shown;
    };
    // A merge needs the same colour, two plain whole numbers, a text still young (400 ms passes,
    // 500 does not) and a sum within 32 bits: 2147483646 + 1 just fits, 2147483647 + 1 is refused.
    // A minus sign is read, a plus sign is not.
    const Case cases[] = {
        { "50", "30", 300, 180, true, "80" },
        { "50", "30", 400, 180, true, "80" },
        { "50", "30", 500, 180, false, "50" },
        { "50", "30", 300, 181, false, "50" },
        { "hit", "30", 100, 180, false, "hit" },
        { "50", "-80", 100, 180, true, "-30" },
        { "50", "+3", 100, 180, false, "50" },
        { "50", "", 100, 180, false, "50" },
        { "2147483647", "1", 100, 180, false, "2147483647" },
        { "-2147483648", "-1", 100, 180, false, "-2147483648" },
        { "2147483646", "1", 100, 180, true, "2147483647" },
        { "99999999999", "1", 100, 180, false, "99999999999" },
    };
    for (const Case& c : cases) {
        const AnimatedTextPtr older = number(c.first);
        // The age counts from here, so the clock is advanced only afterwards.
        older->onAppear();
        clock.advanceMillis(c.after);
        EXPECT_EQ(older->merge(number(c.second, c.secondColor)), c.merged) << c.first << " + " << c.second;
        // Checked for refused merges too: the older text must then read as before, with no
        // half-done sum.
        EXPECT_EQ(older->getText(), c.shown);
    }
}

TEST_F(TextTest, AnAnimatedTextLeavesTheMapOnTheTextDispatcherAfterItsLifetime)
{
    for (const bool optimized : { false, true }) {
        // Set before the text is made and added, so that its whole life runs under this setting.
        g_app.optimize(optimized);
        const AnimatedTextPtr text = number("12");
        g_map.addAnimatedText(text, Position(100, 100, 7));
        // Adding only queues the text; it is on the map once the text dispatcher has run.
        g_textDispatcher.poll();
        ASSERT_EQ(g_map.getAnimatedTexts().size(), 1u);
        const int64_t lifetime = optimized ? 500 : 1000;
        clock.advanceMillis(lifetime - 1);
        pump();
        EXPECT_EQ(g_map.getAnimatedTexts().size(), 1u) << optimized;
        // The last millisecond makes the removal due. The logic dispatcher is polled first, on its
        // own, to prove that the removal does not run there; the text dispatcher then takes the
        // text off.
        clock.advanceMillis(1);
        g_dispatcher.poll();
        EXPECT_EQ(g_map.getAnimatedTexts().size(), 1u) << "the logic dispatcher does not take it";
        g_textDispatcher.poll();
        EXPECT_TRUE(g_map.getAnimatedTexts().empty()) << optimized;
    }
}

TEST_F(TextTest, TextsStillQueuedWhenTheMapIsCleanedNeverReachTheNextMap)
{
    const auto speech = [](const std::string& line) {
        const StaticTextPtr text = std::make_shared<StaticText>();
        EXPECT_TRUE(text->addMessage("Ana", Zan::MessageMode(1), line));
        return text;
    };
    // Queued for the text dispatcher, which has not run when the map goes.
    g_map.addAnimatedText(number("12"), Position(100, 100, 7));
    g_map.addStaticText(speech("old"), Position(100, 100, 7));
    // The clean comes between queueing and polling, so the poll below runs additions that were
    // meant for a map already gone.
    g_map.clean();
    g_textDispatcher.poll();
    EXPECT_TRUE(g_map.getAnimatedTexts().empty());
    EXPECT_TRUE(g_map.getStaticTexts().empty());

    // What the next map is told arrives.
    g_map.addAnimatedText(number("34"), Position(100, 100, 7));
    g_map.addStaticText(speech("new"), Position(100, 100, 7));
    g_textDispatcher.poll();
    ASSERT_EQ(g_map.getAnimatedTexts().size(), 1u);
    EXPECT_EQ(g_map.getAnimatedTexts()[0]->getText(), "34");
    ASSERT_EQ(g_map.getStaticTexts().size(), 1u);
    EXPECT_EQ(g_map.getStaticTexts()[0]->getFirstMessage(), "new");
}

TEST_F(TextTest, AnAnimatedTextRisesAndFadesInItsLastSixth)
{
    const AnimatedTextPtr text = number("1234", 215);
    text->onAppear();
    const Rect visible(0, 0, 800, 600);
    // The life is 1000 ms and its last sixth starts at 833. At 900 there are 100 ms left of about
    // 166.7, which gives an alpha of 0.6; at 950, 50 ms give 0.3.
    for (const auto& [at, alpha] : { std::pair{ 0, 1.0f }, std::pair{ 833, 1.0f }, std::pair{ 900, 0.6f }, std::pair{ 950, 0.3f } }) {
        // The times are offsets from 100000, the clock's value when the text appeared.
        clock.setMillis(100000 + at);
        const auto rects = record(DrawPoolType::FOREGROUND_MAP, [&] { text->drawText(Point(100, 300), visible); });
        ASSERT_FALSE(rects.empty()) << at;
        EXPECT_NEAR(rects[0].color.aF(), alpha, 0.002) << at;
    }
    // Rising 48 pixels over its life.
    clock.setMillis(100000);
    const auto start = record(DrawPoolType::FOREGROUND_MAP, [&] { text->drawText(Point(100, 300), visible); });
    clock.setMillis(100500);
    const auto half = record(DrawPoolType::FOREGROUND_MAP, [&] { text->drawText(Point(100, 300), visible); });
    ASSERT_FALSE(start.empty());
    ASSERT_FALSE(half.empty());
    // Half of the life gives half of the 48 pixels: 48 * 500 / 1000 = 24. The top edge moves up,
    // so the start has the larger value.
    EXPECT_EQ(start[0].dest.top() - half[0].dest.top(), 24);
    // A box that would cross the visible edge is not drawn at all.
    EXPECT_TRUE(record(DrawPoolType::FOREGROUND_MAP, [&] { text->drawText(Point(100, 4), visible); }).empty());
}

TEST_F(TextTest, AScriptsTextScaleThatThrowsATextOffAnyScreenDrawsNothing)
{
    // The local variable takes the helper's name, so the helper has to be named with its class.
    const AnimatedTextPtr number = TextTest::number("77");
    number->onAppear();
    clock.advanceMillis(100);
    const StaticTextPtr speech = std::make_shared<StaticText>();
    speech->addMessage("Ana", Zan::MessageMode(1), "hi");
    const Rect visible(0, 0, 800, 600);
    struct Case
    {
        float scale;
        bool drawn;
    };
    // A scale of 0 or a tiny one puts the box beyond any int: nothing is drawn.
    for (const Case& c : { Case{ 1.0f, true }, Case{ 2.0f, true }, Case{ 0.0f, false }, Case{ 1e-30f, false } }) {
        g_app.setAnimatedTextScale(c.scale);
        g_app.setStaticTextScale(c.scale);
        // Both texts go into one recording, so it is empty only when neither of them drew.
        const auto rects = record(DrawPoolType::FOREGROUND_MAP, [&] {
            number->drawText(Point(400, 300), visible);
            speech->drawText(Point(400, 300), visible);
        });
        EXPECT_EQ(rects.empty(), !c.drawn) << c.scale;
    }
    // The fixture's TearDown does not reset the scales, so they go back to 1 here.
    g_app.setAnimatedTextScale(1.0f);
    g_app.setStaticTextScale(1.0f);
}

TEST_F(TextTest, AMessageLivesByItsLengthAndModeAndHalvedUnderOptimisation)
{
    struct Case
    {
        size_t length;
        int mode;
        bool optimized;
        int64_t lifetime;
    };
    // The lifetimes fit 60 ms for each character with a floor of 3000: 20 characters would give
    // 1200 and get 3000, 100 give 6000. Modes 3 and 43 double that and optimisation halves the
    // result, so 60 characters in mode 43 come to 60 * 60 * 2 / 2 = 3600.
    for (const Case& c : { Case{ 20, 1, false, 3000 }, Case{ 20, 1, true, 1500 }, Case{ 100, 1, false, 6000 }, Case{ 100, 3, false, 12000 },
                           Case{ 10, 1, false, 3000 }, Case{ 60, 43, true, 3600 } }) {
        // Chosen before the message is added, since its lifetime is settled with the setting of
        // that moment.
        g_app.optimize(c.optimized);
        const StaticTextPtr text = std::make_shared<StaticText>();
        ASSERT_TRUE(text->addMessage("Ana", Zan::MessageMode(c.mode), std::string(c.length, 'a')));
        advance(c.lifetime - 1);
        EXPECT_EQ(text->getMessagesCount(), 1u) << c.length << " " << c.mode;
        advance(1);
        EXPECT_EQ(text->getMessagesCount(), 0u) << c.length << " " << c.mode;
    }
}

TEST_F(TextTest, ASpeakerKeepsElevenMessagesAndOtherSpeakersAreRefused)
{
    const StaticTextPtr text = std::make_shared<StaticText>();
    for (int i = 1; i <= 12; ++i)
        ASSERT_TRUE(text->addMessage("Ana", Zan::MessageMode(1), "line " + std::to_string(i)));
    EXPECT_EQ(text->getMessagesCount(), 11u);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with the heading and the second line, the first having been dropped.
    EXPECT_EQ(text->getText().rfind("Ana says:\nline 2\n", 0), 0u) << text->getText();
    EXPECT_FALSE(text->addMessage("Bob", Zan::MessageMode(1), "mine"));
    // The same speaker in another mode is refused too: a text belongs to one name and one mode.
    EXPECT_FALSE(text->addMessage("Ana", Zan::MessageMode(2), "whisper"));
    EXPECT_EQ(text->getMessagesCount(), 11u);
    EXPECT_EQ(text->getColor(), Color(239, 239, 0));

    // The twelfth message dropped the first: the others still expire in turn.
    advance(2999);
    EXPECT_EQ(text->getMessagesCount(), 11u);
    advance(1);
    expireAll(text);
    EXPECT_EQ(text->getMessagesCount(), 0u);
}

TEST_F(TextTest, TheModeNamesTheLineAndTheColour)
{
    struct Case
    {
        int mode;
        std::string text;
        Color color;
        bool warned;
    };
    // Modes 1, 2, 3 and 51 put a heading with the speaker's name over the line, 51 in a colour of
    // its own. Modes 9 and 7 show the bare line; 7 is also unknown, which gives white and a log
    // entry.
    for (const Case& c : { Case{ 1, "Ana says:\nhi", Color(239, 239, 0), false }, Case{ 2, "Ana whispers:\nhi", Color(239, 239, 0), false },
                           Case{ 3, "Ana yells:\nhi", Color(239, 239, 0), false }, Case{ 9, "hi", Color(254, 101, 0), false },
                           Case{ 51, "Ana says:\nhi", Color(95, 247, 247), false }, Case{ 7, "hi", Color::white, true } }) {
        // One capture for each case, started before the message is added, so a warning is counted
        // only for the mode that caused it.
        const luatest::LogCapture log;
        const StaticTextPtr text = std::make_shared<StaticText>();
        text->addMessage("Ana", Zan::MessageMode(c.mode), "hi");
        EXPECT_EQ(text->getText(), c.text) << c.mode;
        EXPECT_EQ(text->getColor(), c.color) << c.mode;
        EXPECT_EQ(log.matching("Unknown speak type: 7").size(), c.warned ? 1u : 0u) << c.mode;
    }
}

} // namespace
