// g_game's trade, market, store and other window requests as scripts call
// them online against the fake game server, each row with the bytes the
// server receives.
#include "bindings/GameActionTestSupport.h"

using namespace actiontest;

namespace {

using Events = std::vector<std::string>;

} // namespace

// A row holds the script, the features switched on for it and one hex string for each message
// expected. Spaces in the hex only group the fields: "2C 01 00" is three one-byte fields, "2C01
// 00" a two-byte field and a byte.
TEST_F(ActionTest, TradeRequestsWriteTheItemsCountsAndAmounts)
{
    // Numbers go out low byte first, so item 102 is 6600. The amount 300 is 0x012C: without
    // feature 39 only its low byte 2C is sent, with it both bytes, 2C01. Feature 104 widens the
    // inspected count in the same way, from 1E to 1E00. A nil item or creature sends nothing and
    // raises no error. In requestTrade, 6500 6400 07 is the position 101, 100, 7, followed by the
    // item's id, its stack position and the creature's id 0x40000001.
    expectRows(1098, {
        {"g_game.inspectNpcTrade(bagStack)", {}, {"79 6600 1E"}},
        {"g_game.inspectNpcTrade(bagStack)", {104}, {"79 6600 1E00"}},
        {"g_game.inspectNpcTrade(bagFluid)", {}, {"79 6800 01"}},
        {"g_game.buyItem(bagStack, 300, true, false)", {}, {"7A 6600 1E 2C 01 00"}},
        {"g_game.buyItem(bagStack, 300, false, true)", {39}, {"7A 6600 1E 2C01 00 01"}},
        {"g_game.sellItem(bagFluid, 2, true)", {}, {"7B 6800 03 02 01"}},
        {"g_game.sellItem(bagStack, 300, false)", {39}, {"7B 6600 00 2C01 00"}},
        {"g_game.inspectNpcTrade(nil) g_game.buyItem(nil, 1, true, true) g_game.sellItem(nil, 1, true)", {}, {}},
        {"g_game.closeNpcTrade()", {}, {"7C"}},
        {"g_game.requestTrade(tileItem, monster)", {}, {"7D 6500 6400 07 6500 01 01000040"}},
        {"g_game.requestTrade(tileItem, nil) g_game.requestTrade(nil, monster)", {}, {}},
        {"g_game.inspectTrade(true, 3) g_game.acceptTrade() g_game.rejectTrade()", {}, {"7E 01 03", "7F", "80"}},
    });
}

// The later calls pin the two sides of each version boundary, since a field's width or presence
// changes from one version to the next.
TEST_F(ActionTest, MarketAndStoreRequestsFollowTheClientVersion)
{
    // For createMarketOffer the third argument is written only for item 112 (7000 02); items 101
    // and 9999 leave it out. The price takes eight bytes, so 1000 is E803000000000000. Feature 75
    // adds the byte and the text to openStore. What buyStoreOffer appends depends on its second
    // argument: 0 and 6 add nothing, 1 adds the name, 3 the name and a byte, and 5 also the last
    // text.
    expectRows(1098, {
        {"g_game.leaveMarket()", {}, {"F4"}, Events{"onMarketLeave"}},
        {"g_game.browseMarket(1, 3)", {}, {"F5 0300"}},
        {"g_game.createMarketOffer(1, 112, 2, 5, 1000, 0)", {}, {"F6 01 7000 02 0500 E803000000000000 00"}},
        {"g_game.createMarketOffer(1, 101, 2, 5, 1000, 1)", {}, {"F6 01 6500 0500 E803000000000000 01"}},
        {"g_game.createMarketOffer(0, 9999, 2, 5, 1, 1)", {}, {"F6 00 0F27 0500 0100000000000000 01"}},
        {"g_game.cancelMarketOffer(5, 6) g_game.acceptMarketOffer(5, 6, 7)", {},
         {"F7 05000000 0600", "F8 05000000 0600 0700"}},
        {"g_game.openStore(1, 'c')", {}, {"FA"}},
        {"g_game.openStore(1, 'c')", {75}, {"FA 01 0100 63"}},
        {"g_game.sendRequestStoreHome()", {}, {"FB 00"}},
        {"g_game.requestStoreOffers('a', 'b', 1, 2)", {}, {"FB 02 0100 61 0100 62 01 02"}},
        {"g_game.sendRequestStoreOfferById(5, 1, 2)", {}, {"FB 04 05000000 01 02"}},
        {"g_game.sendRequestStoreSearch('a', 1, 2)", {}, {"FB 05 0100 61 01 02"}},
        {"g_game.buyStoreOffer(5, 0, 'n', 1, 'l') g_game.buyStoreOffer(5, 6, 'n', 1, 'l')", {},
         {"FC 05000000 00", "FC 05000000 06"}},
        {"g_game.buyStoreOffer(5, 1, 'n', 1, 'l') g_game.buyStoreOffer(5, 3, 'n', 1, 'l')", {},
         {"FC 05000000 01 0100 6E", "FC 05000000 03 0100 6E 01"}},
        {"g_game.buyStoreOffer(5, 5, 'n', 1, 'l')", {}, {"FC 05000000 05 0100 6E 01 0100 6C"}},
        {"g_game.openTransactionHistory(10)", {}, {"FD 0A"}},
        {"g_game.transferCoins('Al', 300)", {}, {"EF 0200 416C 2C01"}},
    });
    // Up to 1096 the first argument takes two bytes and the second four.
    expectRows(1096, {{"g_game.requestTransactionHistory(2, 10)", {}, {"FE 0200 0A000000"}}});
    // From 1097 the widths change to four bytes and one.
    expectRows(1097, {{"g_game.requestTransactionHistory(2, 10)", {}, {"FE 02000000 0A"}}});
    // Up to 1250 only the second argument is sent, and it is sent even when it is 0.
    expectRows(1250, {{"g_game.browseMarket(1, 0)", {}, {"F5 0000"}}});
    // From 1251 the first argument is sent as a byte, and the second follows only when it is not
    // 0.
    expectRows(1251, {{"g_game.browseMarket(1, 0) g_game.browseMarket(1, 3)", {}, {"F5 01", "F5 01 0300"}}});
}

// Many of these requests share one opcode among several kinds, and the kind decides which of the
// script's arguments are written. The others are dropped without an error.
TEST_F(ActionTest, WindowRequestsWriteTheFieldsTheirKindsName)
{
    // For preyAction with 300, action 2 sends the low byte 2C, action 4 both bytes 2C01, and
    // action 1 nothing. openContainerQuickLoot sends the place and item for 0 and 4, the flag for
    // 3, the second argument for 1, and for 9 just the action. inspectionObject sends for 1 and 3
    // and stays silent for 0 and 2. The house auction picks its fields likewise: kind 1 takes the
    // id and an eight-byte 3, kind 2 the id and a four-byte 2.
    expectRows(1098, {
        {"g_game.preyAction(1, 2, 300) g_game.preyAction(1, 5, 7)", {}, {"EB 01 02 2C", "EB 01 05 07"}},
        {"g_game.preyAction(1, 4, 300) g_game.preyAction(1, 1, 300)", {}, {"EB 01 04 2C01", "EB 01 01"}},
        {"g_game.preyRequest()", {}, {"ED"}},
        {"g_game.applyImbuement(1, 5, true) g_game.clearImbuement(2) g_game.closeImbuingWindow()", {},
         {"D5 01 05000000 01", "D6 02", "D7"}},
        {"g_game.imbuementDurations(true)", {}, {"60 01"}},
        {"g_game.stashWithdraw(101, 70000, 2)", {}, {"28 03 6500 70110100 02"}},
        {"g_game.requestHighscore(1, 2, 3, 'W', 4, 5, 6, 7)", {}, {"B1 01 02 03000000 0100 57 04 05 0600 07"}},
        {"g_game.requestBless()", {}, {"CF"}},
        {"g_game.requestQuickLootBlackWhiteList(1, 5, {10, 20})", {}, {"91 01 0500 0A00 1400"}},
        {"g_game.openContainerQuickLoot(0, 3, {x = 101, y = 100, z = 7}, 101, 1, false)", {},
         {"90 00 03 6500 6400 07 6500 01"}},
        {"g_game.openContainerQuickLoot(4, 3, {x = 1, y = 2, z = 3}, 5, 6, false)", {}, {"90 04 03 0100 0200 03 0500 06"}},
        {"g_game.openContainerQuickLoot(3, 3, {x = 1, y = 2, z = 3}, 5, 6, true)", {}, {"90 03 01"}},
        {"g_game.openContainerQuickLoot(1, 3, {x = 1, y = 2, z = 3}, 5, 6, true)", {}, {"90 01 03"}},
        {"g_game.openContainerQuickLoot(9, 3, {x = 1, y = 2, z = 3}, 5, 6, true)", {}, {"90 09"}},
        {"g_game.inspectionNormalObject({x = 101, y = 100, z = 7})", {}, {"CD 00 6500 6400 07"}},
        {"g_game.inspectionObject(1, 101, 2) g_game.inspectionObject(3, 101, 2)", {}, {"CD 01 6500 02", "CD 03 6500 02"}},
        {"g_game.inspectionObject(2, 101, 2) g_game.inspectionObject(0, 101, 2)", {}, {}},
        {"g_game.requestBestiary() g_game.requestBestiaryOverview('Al') g_game.requestBestiarySearch(300)", {},
         {"E1", "E2 00 0200 416C", "E3 2C01"}},
        {"g_game.BuyCharmRune(1, 2, 300)", {}, {"E4 01 02 2C01"}},
        {"g_game.requestCharacterInfo(5, 3, 10, 2) g_game.requestCharacterInfo(5, 4, 10, 2)", {},
         {"E5 05000000 03 0A00 0200", "E5 05000000 04 0A00 0200"}},
        {"g_game.requestCharacterInfo(5, 1, 10, 2)", {}, {"E5 05000000 01"}},
        {"g_game.sendCyclopediaHouseAuction(0, 1, 2, 3, 'n')", {}, {"AD 00 0100 6E"}},
        {"g_game.sendCyclopediaHouseAuction(1, 1, 2, 3, 'n')", {}, {"AD 01 01000000 0300000000000000"}},
        {"g_game.sendCyclopediaHouseAuction(2, 1, 2, 3, 'n')", {}, {"AD 02 01000000 02000000"}},
        {"g_game.sendCyclopediaHouseAuction(3, 1, 2, 3, 'n')", {}, {"AD 03 01000000 02000000 0100 6E 0300000000000000"}},
        {"g_game.sendCyclopediaHouseAuction(7, 1, 2, 3, 'n') g_game.sendCyclopediaHouseAuction(8, 1, 2, 3, 'n')", {},
         {"AD 07 01000000", "AD 08"}},
        {"g_game.requestBosstiaryInfo() g_game.requestBossSlootInfo() g_game.requestBossSlotAction(1, 5)", {},
         {"AE", "AF", "B0 01 05000000"}},
        {"g_game.sendStatusTrackerBestiary(300, true)", {}, {"2A 2C01 01"}},
    });
}

// The three variants of an item are none, one on a tile and one that lies nowhere.
TEST_F(ActionTest, QuickLootNamesTheItemsPlaceAndItsKindFrom1332)
{
    // Up to 1331 the first argument is not sent at all.
    expectRows(1331, {{"g_game.sendQuickLoot(2, nil)", {}, {"8F 0000 0000 00"}}});
    // From 1332 the first argument leads. With 2 just the position follows, zeroed for nil; with 1
    // the item's id and stack position follow too. The loose item has a zero position and the
    // stack position FF, but keeps its id 6500.
    expectRows(1332, {
        {"g_game.sendQuickLoot(2, nil)", {}, {"8F 02 0000 0000 00"}},
        {"g_game.sendQuickLoot(1, nil)", {}, {"8F 01 0000 0000 00 0000 00"}},
        {"g_game.sendQuickLoot(1, tileItem)", {}, {"8F 01 6500 6400 07 6500 01"}},
        {"g_game.sendQuickLoot(1, looseItem)", {}, {"8F 01 0000 0000 00 6500 FF"}},
    });
}

// bagPlain is item 101. Its subtype reads 1 at 862 and 0 at 863, and both the messages and the
// container search have to agree on it.
TEST_F(ActionTest, AnItemThatIsNoFluidHasTheSubTypeOneUpTo862)
{
    // The subtype is the 01 after the id in 7B, and the 01 before the id in F3. The search takes
    // it as its second argument, so 1 finds the item and 0 does not.
    expectRows(862, {
        {"g_game.sellItem(bagPlain, 1, false) g_game.requestItemInfo(bagPlain, 0)", {}, {"7B 6500 01 01 00", "F3 01 6500 00"}},
        {"assert(g_game.findItemInContainers(101, 1, 0) ~= nil and g_game.findItemInContainers(101, 0, 0) == nil)", {},
         {}},
    });
    // The same calls with the answers turned round: the subtype bytes are 00, and only a search
    // for 0 finds the item.
    expectRows(863, {
        {"g_game.sellItem(bagPlain, 1, false) g_game.requestItemInfo(bagPlain, 0)", {}, {"7B 6500 00 01 00", "F3 00 6500 00"}},
        {"assert(g_game.findItemInContainers(101, 0, 0) ~= nil and g_game.findItemInContainers(101, 1, 0) == nil)", {},
         {}},
    });
}
