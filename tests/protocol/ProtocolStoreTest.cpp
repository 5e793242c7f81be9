// The store messages: coin balances into the player's resources, the
// purchase status, the transaction history and the offer pages of each
// generation, with the home page, the search page and cut pages.
#include "ProtocolShownEvents.h"

#include "game/LocalPlayer.h"

using namespace protocoltest;
using namespace testsupport;

namespace {

// Writes store messages for a chosen generation, parses them and compares the events that reach
// the scripts. page() builds the header shared by the pages from 1291 on, and each test appends
// the offers in wire order; older pages are written out in full. use() must come before out() or
// page(), since both depend on the current profile. parsedEvents() clears the earlier events
// first, and the sentinel's onLoginError:end at the end of a list shows that the message before it
// was read to its last byte. Some tests replace a recording handler with a shorter one that picks
// out a few fields.
class Store : public ShownWireTest
{
protected:
    void SetUp() override
    {
        ShownWireTest::SetUp();
        allowVersionsUpTo(1340);
        recordShownEvents({"onParseStoreGetCoin", "onParseStoreGetPurchaseStatus", "onParseStoreGetHistory",
                           "onParseStoreCreateHome", "onParseStoreCreateProducts", "onResourcesBalanceChange",
                           "onLoginError"});
    }
    void TearDown() override
    {
        // The coin test opens a session, so it is ended here before the game state is reset and
        // the base class tears down.
        g_game.processDisconnect();
        g_game.resetGameStates();
        ShownWireTest::TearDown();
    }

    // The page header of 1291 on: name, redirect id, a dropped byte, menu
    // filter, a skipped string, the disable reasons from 1310, the count.
    GameMessageBuilder page(const std::string& name, uint16_t offers, std::initializer_list<const char*> reasons = {})
    {
        GameMessageBuilder b = out();
        // The 1 before "all" is the number of menu filter entries. These fixed values are why the
        // expected full pages show menuFilter={all} and redirectId=5.
        b.opcode(0xFC).string(name).u32(5).u8(0).u8(1).string("all").string("skipped");
        // Below 1310 the reasons argument is ignored, as the header has no place for it.
        if (wire.clientVersion >= 1310) {
            b.u16(static_cast<uint16_t>(reasons.size()));
            for (const char* reason : reasons)
                b.string(reason);
        }
        // Only the count is written. The caller must append that many offers; the cut-page test
        // deliberately appends fewer.
        b.u16(offers);
        return b;
    }
};

} // namespace

TEST_F(Store, CoinBalancesBecomeTheResourcesOfTheirGeneration)
{
    struct Case
    {
        GameWireProfile profile;
        int values;
    };
    // Replaces the recorder from SetUp to leave out the old balance, so the expected text needs
    // only the new value and its type.
    run("g_game.onResourcesBalanceChange = function(value, old, type) record('balance', value, type) end");
    for (const Case& c : std::vector<Case>{{profile(1098, {}), 2}, {profile(1281, {}), 3}, {profile(1281, {92}), 4}}) {
        SCOPED_TRACE(c.values);
        use(c.profile);
        // The balances are stored in the local player, so each generation needs a session that has
        // one.
        protocol = startSession(wire);
        ASSERT_TRUE(g_game.getLocalPlayer());
        GameMessageBuilder b = out();
        // Two messages: with 0 nothing follows the byte, so the next opcode comes at once; with 1
        // the balances follow.
        b.opcode(0xDF).u8(0).opcode(0xDF).u8(1);
        for (int i = 0; i < c.values; ++i)
            b.u32(static_cast<uint32_t>(10 * c.values + i));
        // Types count up from 90 in wire order: the two-value case sends 20 and 21 and expects
        // 20,90 then 21,91. The tens digit differs per case, so a balance from another generation
        // cannot pass for the right one.
        std::vector<std::string> expected;
        for (int i = 0; i < c.values; ++i)
            expected.push_back("balance:" + std::to_string(10 * c.values + i) + "," + std::to_string(90 + i));
        expected.push_back("onLoginError:end");
        EXPECT_EQ(parsedEvents(b.take() + sentinel()), expected);
    }
}

TEST_F(Store, PurchaseStatusAndHistoryReadTheirGenerationsFields)
{
    use(profile(1290, {}));
    // At 1290 two balances follow the text, yet their event is raised before the status event.
    // From 1291 they are no longer sent.
    EXPECT_EQ(parsedEvents(out().opcode(0xFE).u8(1).string("done").u32(10).u32(20).take() + sentinel()),
              (std::vector<std::string>{"onParseStoreGetCoin:10,20", "onParseStoreGetPurchaseStatus:done",
                                        "onLoginError:end"}));
    use(profile(1291, {}));
    EXPECT_EQ(parsedEvents(out().opcode(0xFE).u8(1).string("done").take() + sentinel()),
              (std::vector<std::string>{"onParseStoreGetPurchaseStatus:done", "onLoginError:end"}));

    struct Case
    {
        GameWireProfile profile;
        std::string body;
        std::string expected;
    };
    // Takes the profile as an argument because the bodies are built before the loop calls use();
    // out() would build them for whichever profile is current.
    const auto b = [](const GameWireProfile& p) { return GameMessageBuilder(p, FakeGameTypes::wireTypes()); };
    const GameWireProfile p1096 = profile(1096, {}), p1200 = profile(1200, {}), p1291 = profile(1291, {});
    // At 1096 the leading 3 and 4 are not reported, so the event starts with 0,0, and the entry's
    // fourth value, 1, does not come from its own bytes. At 1291 the 9s around each entry are
    // dropped. The second number of an entry is unsigned, so 4000000000 survives, while the amount
    // is signed and 0xFFFFFFFF becomes -1.
    const std::vector<Case> cases = {
        {p1096, b(p1096).opcode(0xFD).u16(3).u8(4).u8(1).u32(7).u8(2).u32(3).string("t").take(),
         "onParseStoreGetHistory:0,0,{{7,2,3,1,t}}"},
        {p1200, b(p1200).opcode(0xFD).u32(1).u32(2).u8(0).take(), "onParseStoreGetHistory:1,2,{}"},
        {p1291,
         b(p1291).opcode(0xFD).u32(2).u32(5).u8(2).u32(9).u32(100).u8(1).u32(0xFFFFFFFFu).u8(0).string("bought").u8(9)
             .u32(9).u32(4000000000u).u8(2).u32(7).u8(3).string("sold").u8(9).take(),
         "onParseStoreGetHistory:2,5,{{100,1,-1,0,bought},{4000000000,2,7,3,sold}}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile.clientVersion);
        use(c.profile);
        EXPECT_EQ(parsedEvents(c.body + sentinel()), (std::vector<std::string>{c.expected, "onLoginError:end"}));
    }
}

TEST_F(Store, OfferPagesReadSubOffersTypesAndTheCollectionOfTheirGeneration)
{
    // At 1310 the header has its disable reasons and the collection is
    // still a string; a disabled sub-offer keeps its last reason id.
    for (const int version : {1310, 1311}) {
        SCOPED_TRACE(version);
        use(profile(static_cast<uint16_t>(version), {}));
        GameMessageBuilder b = page("Outfits", 1, {"r0", "r1"});
        b.string("Cap").u8(2);
        // First sub-offer: id 11, count 1, price 250, coin type 0, disabled. Then three reason
        // ids, of which 9, the last, is kept, and state 2, which brings the end date 100 and the
        // base price 300.
        b.u32(11).u16(1).u32(250).u8(0).u8(1).u8(3).u16(7).u16(8).u16(9).u8(2).u32(100).u32(300);
        // Not disabled and in state 0, so neither reasons nor date and base price follow.
        b.u32(12).u16(5).u32(1000).u8(1).u8(0).u8(0);
        b.u8(4).u8(1).u16(128).u16(136).u8(1).u8(2).u8(3).u8(4);
        b.u8(1);
        // The string at 1310 is read but not kept, so the table shows collection=0; at 1311 the
        // number 33 comes through.
        if (version == 1310)
            b.string("collection");
        else
            b.u16(33);
        // Popularity 9, a new-until date read as signed (-1), the configurable byte and one
        // product. The table gives only the number of products, as productsCapacity=1.
        b.u16(9).u32(0xFFFFFFFFu).u8(1).u16(1).string("product").u8(1).u16(2);
        const std::string collection = version == 1310 ? "0" : "33";
        EXPECT_EQ(parsedEvents(b.take() + sentinel()),
                  (std::vector<std::string>{
                      "onParseStoreCreateProducts:{categoryName=Outfits,disableReasons={r0,r1},menuFilter={all},"
                      "offers={{collection=" + collection + ",configurable=true,femaleOutfitId=136,maleOutfitId=128,"
                      "name=Cap,outfitBody=2,outfitFeet=4,outfitHead=1,outfitLegs=3,popularityScore=9,"
                      "productsCapacity=1,sex=1,stateNewUntil=-1,subOffers={{basePrice=300,coinType=0,count=1,"
                      "disabled=true,disabledReason=0,id=11,price=250,reasonIdDisable=9,state=2,validUntil=100},"
                      "{coinType=1,count=5,disabled=false,id=12,price=1000,state=0}},tryOnType=1,type=4}},"
                      "redirectId=5}",
                      "onLoginError:end"}));
    }

    // Below 1300 the reasons are strings and no id is kept.
    use(profile(1291, {}));
    run("g_game.onParseStoreCreateProducts = function(d)\n"
        "  local o = d.offers[1]\n"
        "  record('offer', o.subOffers[1].reasonIdDisable, o.description, tostring(o.configurable), o.icon)\n"
        "end");
    GameMessageBuilder b = page("X", 1);
    b.string("O").u8(1).u32(1).u16(1).u32(1).u8(0).u8(1).u8(2).string("a").string("b").u8(0);
    // The configurable byte is sent at 1291 too, but the table has no such key below 1310, hence
    // the nil in the expected text.
    b.u8(0).string("i.png").u8(0).string("").u16(0).u32(0).u8(0).u16(0);
    EXPECT_EQ(parsedEvents(b.take() + sentinel()), (std::vector<std::string>{"offer:0,,nil,i.png", "onLoginError:end"}));
}

TEST_F(Store, OnlyAPageNamedHomeExactlyHasHomeOffersBannersAndADelay)
{
    use(profile(1300, {}));
    GameMessageBuilder b = page("Home", 1);
    // After the disabled flag 1 comes a byte that is not shown, then the reason index 6. Most
    // fields hold a number of their own, so a shifted read shows up in the table.
    b.string("Pack").u8(1).u32(2).u16(3).u32(4).u8(5).u8(1).u8(0).u16(6).u8(7);
    b.u8(2).u16(8).u8(1).u8(2).u8(3).u8(4);
    b.u8(9).u16(10).u16(11).u32(12).u8(13).u16(14);
    // One banner, then the delay 5 that closes the page.
    b.u8(1).string("img.png").u8(1).u32(2).u8(3).u8(4).u8(5);
    EXPECT_EQ(parsedEvents(b.take() + sentinel()),
              (std::vector<std::string>{
                  "onParseStoreCreateHome:{bannerDelay=5,banners={{bannerType=1,image=img.png,offerId=2,"
                  "unknownByte1=3,unknownByte2=4}},categoryName=Home,disableReasons={},menuFilter={all},"
                  "offers={{coinType=5,collection=10,disabledReasonIndex=6,id=2,name=Pack,outfit={lookBody=2,"
                  "lookFeet=4,lookHead=1,lookLegs=3},popularityScore=11,price=4,productsCapacity=14,sexId=8,"
                  "stateNewUntil=12,tryOnType=9,type=2,unknownByte=1,unknownByte2=7,unknownU16=3,"
                  "userConfiguration=13}},redirectId=5}",
                  "onLoginError:end"}));

    // "home" is an ordinary page: no banners are read; "Search" ends with
    // its flag.
    const std::string ordinary = page("home", 0).take() + page("Search", 0).u8(1).take();
    // Two messages in one body: if "home" were read as the home page, its banner count would be
    // taken from the next page's opcode.
    EXPECT_EQ(parsedEvents(ordinary + sentinel()),
              (std::vector<std::string>{
                  "onParseStoreCreateProducts:{categoryName=home,disableReasons={},menuFilter={all},offers={},"
                  "redirectId=5}",
                  "onParseStoreCreateProducts:{categoryName=Search,disableReasons={},menuFilter={all},offers={},"
                  "redirectId=5,tooManyResults=true}",
                  "onLoginError:end"}));

    // A home offer disabled below 1300 drops a text instead of an index.
    use(profile(1299, {}));
    run("g_game.onParseStoreCreateHome = function(d) record('home', d.offers[1].disabledReasonIndex, #d.banners) end");
    b = page("Home", 1);
    // Disabled, with the text "why" where 1300 has an index, so the index stays 0. Type 9 brings
    // no fields of its own, and the next line ends with no banners and the delay.
    b.string("P").u8(0).u32(0).u16(0).u32(0).u8(0).u8(1).u8(0).string("why").u8(0).u8(9);
    b.u8(0).u16(0).u16(0).u32(0).u8(0).u16(0).u8(0).u8(0);
    EXPECT_EQ(parsedEvents(b.take() + sentinel()), (std::vector<std::string>{"home:0,0", "onLoginError:end"}));
}

TEST_F(Store, PagesBefore1291HaveTheirOwnOfferForm)
{
    use(profile(1100, {74}));
    run("g_game.onParseStoreCreateProducts = function(d)\n"
        "  local o = d.offers[1]\n"
        "  local s = o.subOffers[1]\n"
        "  record('offer', d.categoryName, o.id, o.name, o.description, o.price, o.state, o.stateNewUntil, o.basePrice,\n"
        "         tostring(o.disabled), o.reasonIdDisable, o.icon, #o.subOffers, s.name, s.description, s.icons[1],\n"
        "         s.parent)\n"
        "end");
    // Here the offer itself has an id, price and state, and its sub-offers come last, with a name,
    // text, icons and parent. Of the offer's two icons, "x" and "y", the last one is kept.
    const std::string body = out().opcode(0xFC).string("Cat").u16(1).u32(5).string("Old").string("d").u32(10).u8(2)
                                 .u32(20).u32(30).u8(1).string("why").u8(2).string("x").string("y")
                                 .u16(1).string("s").string("sd").u8(1).string("si").string("p").take();
    EXPECT_EQ(parsedEvents(body + sentinel()),
              (std::vector<std::string>{"offer:Cat,5,Old,d,10,2,20,30,true,why,y,1,s,sd,si,p", "onLoginError:end"}));
    // Without feature 74 neither the new-until fields nor the reason exist.
    use(profile(1100, {}));
    // State 2 and the disabled flag are kept on purpose: they are what would bring the dates and
    // the reason if the feature were on.
    const std::string plain = out().opcode(0xFC).string("Cat").u16(1).u32(5).string("Old").string("d").u32(10).u8(2)
                                  .u8(1).u8(0).u16(1).string("s").string("sd").u8(0).string("p").take();
    run("g_game.onParseStoreCreateProducts = function(d) record('plain', d.offers[1].stateNewUntil, "
        "d.offers[1].reasonIdDisable) end");
    EXPECT_EQ(parsedEvents(plain + sentinel()), (std::vector<std::string>{"plain:0,", "onLoginError:end"}));

    // A page named "Home" is one of them: its offers reach the scripts.
    const std::string home = out().opcode(0xFC).string("Home").u16(1).u32(5).string("Old").string("d").u32(10).u8(0)
                                 .u8(0).u8(0).u16(0).take();
    run("g_game.onParseStoreCreateProducts = function(d) record('home', d.categoryName, #d.offers, d.offers[1].name, "
        "d.offers[1].id, tostring(d.banners)) end");
    // The older form has no banners, so the key is nil even under this name.
    EXPECT_EQ(parsedEvents(home + sentinel()), (std::vector<std::string>{"home:Home,1,Old,5,nil", "onLoginError:end"}));
}

TEST_F(Store, CutPagesEndWithTheErrorLineAndRaiseNothing)
{
    use(profile(1310, {}));
    // Offers, sub-offers, reasons and products beyond the bytes.
    expectFails(page("P", 2).string("only").u8(0).take(), 0xFC);
    // Three sub-offers announced, with the bytes ending after the first one's id.
    expectFails(page("P", 1).string("O").u8(3).u32(1).take(), 0xFC);
    // 200 reason ids announced, one present.
    expectFails(page("P", 1).string("O").u8(1).u32(1).u16(1).u32(1).u8(0).u8(1).u8(200).u16(1).take(), 0xFC);
    // Complete up to its products: 500 announced, and the bytes end inside the first.
    expectFails(page("P", 1).string("O").u8(0).u8(9).u8(0).string("").u16(0).u32(0).u8(0).u16(500).string("p").take(),
                0xFC);
    expectFails(page("Home", 1).take(), 0xFC);
    // The history is cut as well: two entries announced, none present.
    expectFails(out().opcode(0xFD).u32(1).u32(1).u8(2).take(), 0xFD);
    use(profile(1100, {}));
    // The older form fails the same way when its 1000 offers are missing.
    expectFails(out().opcode(0xFC).string("Cat").u16(1000).take(), 0xFC);
}
