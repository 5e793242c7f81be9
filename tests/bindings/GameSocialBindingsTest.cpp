// g_game's talk, channel, party, outfit, VIP, report and window requests as
// scripts call them online against the fake game server, each row with the
// bytes the server receives.
#include "bindings/GameActionTestSupport.h"

using namespace actiontest;

namespace {

// n must not be negative, because the cast would turn it into an enormous length.
std::string letters(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// Gives two upper-case digits for each byte and no spaces, as the expected rows are written: "hi"
// becomes 6869.
std::string hexOf(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        static const char* digits = "0123456789ABCDEF";
        out += digits[static_cast<uint8_t>(c) >> 4];
        out += digits[static_cast<uint8_t>(c) & 15];
    }
    return out;
}

} // namespace

// The mode decides what stands before the text: a receiver, a channel or nothing. The function the
// script called does not.
TEST_F(ActionTest, TalkSendsTheServersModeByteWithTheReceiverOrTheChannelItNames)
{
    // talkChannel with mode 5 writes 0000, the length of an empty receiver, in place of channel 5,
    // and talkPrivate with mode 1 leaves Bob out. An empty text or receiver sends nothing. 255
    // letters are the longest text allowed, with the length FF00; one more raises an error, and
    // nothing is sent.
    expectRows(1098, {
        {"g_game.talk('')", {}, {}},
        {"g_game.talk('hi')", {}, {"96 01 0200 6869"}},
        // Called with a colon the text is the table, which reads as "".
        {"g_game:talk('hi')", {}, {}},
        {"g_game.talk('" + letters('a', 255) + "')", {}, {"96 01 FF00 " + hexOf(letters('a', 255))}},
        {"g_game.talk('" + letters('a', 256) + "')", {}, {}, std::nullopt, "message too large"},
        {"g_game.talkChannel(7, 5, 'hi')", {}, {"96 07 0500 0200 6869"}},
        {"g_game.talkChannel(5, 5, 'hi')", {}, {"96 05 0000 0200 6869"}},
        {"g_game.talkChannel(7, 5, '')", {}, {}},
        // Modes the version has no byte for, and modes past the table.
        {"g_game.talkChannel(43, 0, 'hi') g_game.talkChannel(57, 1, 'x')", {}, {"96 FF 0200 6869", "96 FF 0100 78"}},
        {"g_game.talkPrivate(5, '', 'hi') g_game.talkPrivate(5, 'Bob', '')", {}, {}},
        {"g_game.talkPrivate(5, 'Bob', 'hi')", {}, {"96 05 0300 426F62 0200 6869"}},
        {"g_game.talkPrivate(1, 'Bob', 'hi')", {}, {"96 01 0200 6869"}},
        {"g_game.openPrivateChannel('Bob') g_game.openPrivateChannel('')", {}, {"9A 0300 426F62"}},
        {"g_game.requestChannels() g_game.joinChannel(3) g_game.leaveChannel(3)", {}, {"97", "98 0300", "99 0300"}},
        {"g_game.closeNpcChannel() g_game.openOwnChannel()", {}, {"9E", "AA"}},
        {"g_game.inviteToOwnChannel('Al') g_game.inviteToOwnChannel('')", {}, {"AB 0200 416C"}},
        {"g_game.excludeFromOwnChannel('Al') g_game.excludeFromOwnChannel('')", {}, {"AC 0200 416C"}},
    });
    // The old bands: a channel message's mode 7 is the server's 5.
    expectRows(800, {{"g_game.talkChannel(7, 5, 'hi')", {}, {"96 05 0500 0200 6869"}}});
}

TEST_F(ActionTest, PartyRequestsNameTheCreatureAndShareExperienceByVersion)
{
    // The id 0x01020304 has four different bytes, so 04030201 proves that the low byte goes first.
    const std::vector<ActionRow> party = {
        {"g_game.partyInvite(0x01020304) g_game.partyJoin(5)", {}, {"A3 04030201", "A4 05000000"}},
        {"g_game.partyRevokeInvitation(5) g_game.partyPassLeadership(5) g_game.partyLeave()", {},
         {"A5 05000000", "A6 05000000", "A7"}},
    };
    // Up to 909 a second byte, 00, follows the flag.
    expectRows(909, {party[0], party[1], {"g_game.partyShareExperience(true)", {}, {"A8 01 00"}}});
    // From 910 the flag stands alone.
    expectRows(910, {{"g_game.partyShareExperience(true) g_game.partyShareExperience(false)", {}, {"A8 01", "A8 00"}}});
}

// Sends one and the same outfit under growing sets of features and versions, so the difference
// between two rows shows what a feature or version adds.
TEST_F(ActionTest, TheOutfitChangeCarriesWhatTheVersionAndFeaturesName)
{
    // The fields differ from one another, so a swapped pair would show in the bytes. 300 and 400
    // do not fit a byte and show which width was used.
    const std::string outfit = "{type = 300, head = 1, body = 2, legs = 3, feet = 4, addons = 3, mount = 400,"
                               " familiar = 5, wings = 6, auras = 7, effects = 8, shaders = 's'}";
    const std::string change = "g_game.changeOutfit(" + outfit + ")";
    // Feature 42 widens the type from 2C to 2C01. Feature 44 adds the addons, 03, and feature 12
    // the mount, 9001 for 400. Features 123 and 118 together add the four numbers from familiar to
    // effects and the shader's name.
    expectRows(1098, {
        {"g_game.requestOutfit()", {}, {"D2"}},
        {change, {}, {"D3 2C 01 02 03 04"}},
        {change, {42}, {"D3 2C01 01 02 03 04"}},
        {change, {42, 44, 12}, {"D3 2C01 01 02 03 04 03 9001"}},
        {change, {123, 118}, {"D3 2C 01 02 03 04 0500 0600 0700 0800 0100 73"}},
    });
    // 1280 and 1281 are the two sides of a boundary: from 1281 a 00 comes before the type, and
    // five zero bytes follow the mount.
    expectRows(1280, {{change, {42, 12}, {"D3 2C01 01 02 03 04 9001"}}});
    expectRows(1281, {{change, {42, 12}, {"D3 00 2C01 01 02 03 04 9001 00000000 00"}}});
    // The newest generations are enabled by the setup.
    setLastSupportedVersion(1334);
    // Still the 1281 layout, now with the addons.
    expectRows(1333, {{change, {42, 44, 12}, {"D3 00 2C01 01 02 03 04 03 9001 00000000 00"}}});
    // From 1334 one more byte stands before the final 00. It is 01 when a mount was sent, and 00
    // when the mount is 0 or feature 12 is off. Colours missing from the script's table are sent
    // as 0.
    expectRows(1334, {
        {change, {42, 44, 12}, {"D3 00 2C01 01 02 03 04 03 9001 00000000 01 00"}},
        {"g_game.changeOutfit({type = 300, mount = 0})", {42, 12}, {"D3 00 2C01 00 00 00 00 0000 00000000 00 00"}},
        {change, {42}, {"D3 00 2C01 01 02 03 04 00 00"}},
    });
    // The session running at 1334 has to end before the bound drops below its version again.
    g_game.forceLogout();
    setLastSupportedVersion(1332);
}

// The local list changes whether or not the server is told. An edit is sent only with feature 52,
// and its groups only with feature 96 as well.
TEST_F(ActionTest, TheVipListChangesAtOnceAndTellsTheServerWhatItsFeaturesAllow)
{
    // 256 groups are one more than a count byte can hold, so the edit has to be refused as a
    // whole.
    std::string groups256 = "local g = {} for i = 1, 256 do g[i] = 1 end g_game.editVip(9, 'x', 0, false, g)";
    // An id that is not in the list, such as 99 or 55, sends nothing. With feature 96 the groups
    // follow as a count and the ids: 02 01 02. After the refused edit VIP 9 still has its empty
    // note, so the check comes before any change. For editVipGroups, action 1 sends the name, 2
    // the id and the name, 3 the id alone, and others nothing.
    expectRows(1098, {
        {"g_game.addVip('Bob') g_game.addVip('')", {}, {"DC 0300 426F62"}},
        {"g_game.removeVip(99)", {}, {}},
        {"g_game.removeVip(7) assert(g_game.getVips()[7] == nil and g_game.getVips()[8] ~= nil)", {}, {"DD 07000000"}},
        {"g_game.editVip(8, 'note', 5, true, {1, 2})\n"
         "local v = g_game.getVips()[8]\n"
         "assert(v[1] == 'Vip8' and v[3] == 'note' and v[4] == 5 and v[5] == true and #v[6] == 2)",
         {}, {}},
        {"g_game.editVip(8, 'note', 5, true, {1, 2})", {52}, {"DE 08000000 0400 6E6F7465 05000000 01"}},
        {"g_game.editVip(8, 'note', 5, false, {1, 2})", {52, 96}, {"DE 08000000 0400 6E6F7465 05000000 00 02 01 02"}},
        {"g_game.editVip(55, 'note', 5, true, {})", {52}, {}},
        {groups256 + " assert(g_game.getVips()[9][3] == '')", {52, 96}, {}, std::nullopt, "groups are more than"},
        {"g_game.editVipGroups(1, 0, 'Fr')", {}, {"DF 01 0200 4672"}},
        {"g_game.editVipGroups(2, 3, 'Fr')", {}, {"DF 02 03 0200 4672"}},
        {"g_game.editVipGroups(3, 3, 'Fr')", {}, {"DF 03 03"}},
        {"g_game.editVipGroups(4, 3, 'Fr') g_game.editVipGroups(0, 3, 'Fr')", {}, {}},
    });
}

TEST_F(ActionTest, ReportsWindowsAndQuestsSendTheirFieldsInOrder)
{
    // The order on the wire is not always that of the arguments: editList(5, 2, 'hi') sends the 2
    // first and then the id 5.
    expectRows(1098, {
        {"g_game.openRuleViolation('Al') g_game.closeRuleViolation('Al') g_game.cancelRuleViolation()", {},
         {"9B 0200 416C", "9C 0200 416C", "9D"}},
        {"g_game.reportRuleViolation('Al', 1, 2, 'c', 's', 300, true)", {},
         {"E7 0200 416C 01 02 0100 63 0100 73 2C01 01"}},
        {"g_game.debugReport('a', 'b', 'c', 'd')", {}, {"E8 0100 61 0100 62 0100 63 0100 64"}},
        {"g_game.editText(5, 'hi')", {}, {"89 05000000 0200 6869"}},
        {"g_game.editList(5, 2, 'hi')", {}, {"8A 02 05000000 0200 6869"}},
        {"g_game.answerModalDialog(7, 1, 2)", {}, {"F9 07000000 01 02"}},
        {"g_game.requestQuestLog() g_game.requestQuestLine(300)", {}, {"F0", "F1 2C01"}},
    });
    // Up to 1000 the text is the whole message.
    expectRows(1000, {{"g_game.reportBug('x')", {}, {"E6 0100 78"}}});
    // From 1001 the byte 03 comes before the text.
    expectRows(1001, {{"g_game.reportBug('x')", {}, {"E6 03 0100 78"}}});
}

TEST_F(ActionTest, TheOutfitWindowShowsPreviewsFacingSouthWithCopiesOfThePlayersEffects)
{
    // The preview is built from the local player, who exists only within a session.
    goOnline(1098);
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    ASSERT_TRUE(player);
    // Gives the preview something to copy. A player without effects could not show whether they
    // were carried over.
    player->attachEffect(AttachedEffect::create(1, ThingCategoryEffect));
    // Keeps the callback's arguments in a global, so the chunks run later can look at them.
    ASSERT_TRUE(run("function g_game.onOpenOutfitWindow(creature, outfits, mount, mounts, familiars, wings, auras,"
                    " effects, shaders)\n"
                    "  window = {creature = creature, outfits = outfits, mount = mount, mounts = mounts,"
                    " familiars = familiars, shaders = shaders}\n"
                    "end"))
        << lastError;
    Outfit outfit;
    outfit.setCategory(ThingCategoryCreature);
    outfit.setId(3);
    outfit.setMount(5);
    for (const bool mounts : {false, true}) {
        SCOPED_TRACE(mounts ? "with mounts" : "without mounts");
        // Has to be set before the window is processed, since that is when the mount's preview is
        // made or left out.
        g_game.setFeature(Zan::GamePlayerMounts, mounts);
        g_game.processOpenOutfitWindow(outfit, {{3, "Citizen", 1, 0}}, {{5, "Horse", 0}}, {}, {}, {}, {},
                                       {{1, "glow"}});
        // Direction 2 is south. The player still has one effect after both passes, so the preview
        // received a copy and the player's own effect was not moved.
        EXPECT_TRUE(run(R"(
            local c = window.creature
            assert(c:getDirection() == 2 and c:getOutfit().type == 3)
            assert(#c:getAttachedEffects() == 1 and #player:getAttachedEffects() == 1)
            assert(window.outfits[1][1] == 3 and window.outfits[1][2] == 'Citizen' and window.outfits[1][3] == 1)
            assert(window.mounts[1][2] == 'Horse' and #window.familiars == 0 and window.shaders[1][2] == 'glow')
        )")) << lastError;
        // The mount's preview is a creature of its own whose type is the outfit's mount, 5.
        // Without the feature the script gets nil.
        EXPECT_TRUE(run(mounts ? "assert(window.mount:getDirection() == 2 and window.mount:getOutfit().type == 5)"
                               : "assert(window.mount == nil)"))
            << lastError;
    }
    // g_game is shared between cases, so the feature must not stay on after this one.
    g_game.setFeature(Zan::GamePlayerMounts, false);
}
