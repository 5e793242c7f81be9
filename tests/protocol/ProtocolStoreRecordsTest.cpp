// The scripts' tables of the store, imbuement and blessing records: the keys
// each version, state or type adds or leaves out.
#include "ProtocolShownEvents.h"

#include "game/BlessDialogData.h"
#include "game/ImbuementRecords.h"
#include "game/Item.h"
#include "game/StoreRecords.h"

using namespace protocoltest;
using namespace testsupport;

namespace {

// Fills records in C++, pushes them to Lua and compares the resulting tables as text, with no
// message parsed on the way. shown() hands a record to the show() function that the base class
// defines, which sorts the keys, so the expected strings are alphabetical and a key that the push
// left out is simply missing from them. The version comes from the current profile, so use() has
// to run before shown() wherever the keys depend on it.
class StoreRecords : public ShownWireTest
{
protected:
    // The table of a record, shown.
    template<typename T>
    std::string shown(const T& record)
    {
        // The push leaves the table on the Lua stack, where setGlobal takes it from, so nothing
        // may come between the two. The script then leaves its text in the global that the last
        // line reads.
        luavalue_push(record);
        g_luaInterface.setGlobal("pushed");
        EXPECT_TRUE(run("shown = show(pushed)")) << lastError;
        return global("shown");
    }
};

} // namespace

TEST_F(StoreRecords, ACategoryBelowAnotherHasItsParentAndNoSubCategories)
{
    StoreCategory child{"B", 2, {"b.png"}, "A", {}};
    // A category with both a parent and a child of its own: the parent wins, and the child is
    // missing from the table.
    StoreCategory stray = child;
    stray.subCategories.push_back(child);
    StoreCategory top{"A", 1, {}, "", {child}};
    EXPECT_EQ(shown(top), "{icons={},name=A,state=1,subCategories={{icons={b.png},name=B,parent=A,state=2,"
                          "subCategories={}}}}");
    EXPECT_EQ(shown(stray), "{icons={b.png},name=B,parent=A,state=2,subCategories={}}");
}

TEST_F(StoreRecords, SubOffersAndOffersShowTheKeysOfTheirStateTypeAndVersion)
{
    StoreSubOffer sub;
    sub.id = -5;
    sub.count = 2;
    sub.price = 300;
    sub.name = "n";
    struct Case
    {
        int version;
        bool disabled;
        uint8_t state;
        std::string expected;
    };
    // Each case sets the same reasons, date and base price below, so a missing key was left out by
    // the push and not merely unset. At 1310 the plain sub-offer shows none of them, and the
    // disabled one in state 2 shows all four. The name, description, icons and parent appear only
    // in the 1309 case.
    const std::vector<Case> cases = {
        {1310, false, 0, "{coinType=0,count=2,disabled=false,id=-5,price=300,state=0}"},
        {1310, true, 2, "{basePrice=40,coinType=0,count=2,disabled=true,disabledReason=7,id=-5,price=300,"
                        "reasonIdDisable=8,state=2,validUntil=30}"},
        {1309, false, 1, "{coinType=0,count=2,description=,disabled=false,icons={},id=-5,name=n,parent=,price=300,"
                         "state=1}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        use(profile(static_cast<uint16_t>(c.version), {}));
        StoreSubOffer s = sub;
        s.disabled = c.disabled;
        s.disabledReason = 7;
        s.reasonIdDisable = 8;
        s.state = c.state;
        s.validUntil = 30;
        s.basePrice = 40;
        EXPECT_EQ(shown(s), c.expected);
    }

    StoreOffer offer;
    offer.name = "O";
    offer.type = 4;
    offer.sex = 1;
    offer.maleOutfitId = 128;
    offer.femaleOutfitId = 136;
    // Set together with the male and female ids to show that the type picks between them: type 4
    // shows 128, 136 and the sex, type 2 shows 99 alone.
    offer.outfitId = 99;
    offer.outfitHead = 1;
    offer.description = "d";
    offer.disabled = true;
    offer.reasonIdDisable = "why";
    use(profile(1310, {}));
    EXPECT_EQ(shown(offer), "{collection=0,configurable=false,femaleOutfitId=136,maleOutfitId=128,name=O,outfitBody=0,"
                            "outfitFeet=0,outfitHead=1,outfitLegs=0,popularityScore=0,productsCapacity=0,sex=1,"
                            "stateNewUntil=0,subOffers={},tryOnType=0,type=4}");
    // The same offer at 1309 also shows its own id, price, state, description and disable reason,
    // which the 1310 table leaves out although they were set, and it loses the configurable key.
    use(profile(1309, {}));
    offer.type = 2;
    EXPECT_EQ(shown(offer), "{basePrice=0,collection=0,description=d,disabled=true,id=0,name=O,outfitBody=0,"
                            "outfitFeet=0,outfitHead=1,outfitId=99,outfitLegs=0,popularityScore=0,price=0,"
                            "productsCapacity=0,reasonIdDisable=why,state=0,stateNewUntil=0,subOffers={},tryOnType=0,"
                            "type=2}");
    // Types without keys of their own, and the icon, mount and item.
    const std::vector<std::pair<uint8_t, std::string>> types = {{0, "icon=i"}, {1, "mountId=3"}, {3, "itemId=4"},
                                                                {7, ""}};
    use(profile(1310, {}));
    for (const auto& [type, key] : types) {
        StoreOffer o;
        o.type = type;
        o.icon = "i";
        o.mountId = 3;
        o.itemId = 4;
        const std::string text = shown(o);
        // Skips the one key that the type should have, by testing whether the expected text starts
        // with it. For type 7 the text is empty, so all five must be absent. The search is
        // case-sensitive: "outfitId=" would not match inside "maleOutfitId=".
        for (const char* absent : {"icon=", "mountId=", "itemId=", "outfitId=", "sex="})
            if (key.rfind(absent, 0) != 0)
                EXPECT_EQ(text.find(absent), std::string::npos) << int(type) << " " << absent;
        // An empty text is found in any string, so the check would say nothing for type 7.
        if (!key.empty())
            EXPECT_NE(text.find(key), std::string::npos) << text;
    }
}

TEST_F(StoreRecords, OnlyAPageNamedHomeCarriesHomeOffersAndBanners)
{
    StoreData data;
    // Both offer lists, a banner, a delay and the too-many flag are filled at once, so only the
    // category name decides what the table carries.
    data.homeOffers.resize(1);
    data.homeOffers[0].name = "h";
    data.homeOffers[0].type = 1;
    data.homeOffers[0].mountClientId = 9;
    data.storeOffers.resize(1);
    data.storeOffers[0].name = "s";
    data.storeOffers[0].type = 9;
    data.banners.push_back({"img", 1, 2, 3, 4});
    data.bannerDelay = 6;
    data.tooManyResults = true;
    use(profile(1310, {}));
    data.categoryName = "Home";
    EXPECT_EQ(shown(data), "{bannerDelay=6,banners={{bannerType=1,image=img,offerId=2,unknownByte1=3,unknownByte2=4}},"
                           "categoryName=Home,disableReasons={},menuFilter={},offers={{coinType=0,collection=0,"
                           "disabledReasonIndex=0,id=0,mountClientId=9,name=h,popularityScore=0,price=0,"
                           "productsCapacity=0,stateNewUntil=0,tryOnType=0,type=1,unknownByte=0,unknownByte2=0,"
                           "unknownU16=0,userConfiguration=0}},redirectId=0}");
    // The match is case-sensitive: with a small h the offers come from storeOffers, and the
    // banners and their delay are gone.
    data.categoryName = "home";
    EXPECT_EQ(shown(data), "{categoryName=home,disableReasons={},menuFilter={},offers={{collection=0,configurable=false,"
                           "name=s,popularityScore=0,productsCapacity=0,stateNewUntil=0,subOffers={},tryOnType=0,"
                           "type=9}},redirectId=0}");
    // The too-many flag was set from the start but shows up only under this name.
    data.categoryName = "Search";
    data.storeOffers.clear();
    EXPECT_EQ(shown(data), "{categoryName=Search,disableReasons={},menuFilter={},offers={},redirectId=0,"
                           "tooManyResults=true}");
}

TEST_F(StoreRecords, ImbuementsAndTrackerSlotsSitAtTheirIndexesWithNilForNoItem)
{
    use(profile(1332, {}));
    Imbuement imbuement;
    imbuement.id = 3;
    imbuement.name = "Strike";
    imbuement.premiumOnly = true;
    // A source without an item keeps its place in the list and just lacks the item key.
    imbuement.sources = {{Item::create(FakeGameTypes::Plain), "dust"}, {nullptr, "none"}};
    imbuement.successRate = 50;
    EXPECT_EQ(shown(imbuement), "{cost=0,description=,duration=0,group=,id=3,imageId=0,name=Strike,premiumOnly=true,"
                                "protectionCost=0,sources={{description=dust,item=Item:101},{description=none}},"
                                "successRate=50}");
    ImbuementTrackerItem tracked;
    tracked.slot = 4;
    // Slots are keyed from 0 and land in Lua at key + 1, while id keeps the original key. With
    // keys 0 and 2, Lua index 2 is nil, so show() ends the array part after the first entry and
    // prints the other as [3]=.
    tracked.slots[0] = {"first", 1, 60, true};
    tracked.slots[2] = {"third", 3, 90, false};
    EXPECT_EQ(shown(tracked), "{slot=4,slots={{duration=60,iconId=1,id=0,name=first,state=true},"
                              "[3]={duration=90,iconId=3,id=2,name=third,state=false}}}");
    tracked.slots.clear();
    tracked.item = Item::create(FakeGameTypes::Stackable);
    EXPECT_EQ(shown(tracked), "{item=Item:102,slot=4,slots={}}");
}

TEST_F(StoreRecords, TheBlessingDialogHasEveryKeyWithItsListsInOrder)
{
    BlessDialogData data;
    // The fields not set here still appear, as 0. The timestamp is signed, so -1 stays -1.
    data.totalBless = 2;
    data.blesses = {{1, 2, 3}, {4, 5, 6}};
    data.aol = 1;
    data.skull = 3;
    data.logs = {{-1, 2, "lost"}};
    EXPECT_EQ(shown(data), "{aol=1,blesses={{blessBitwise=1,playerBlessCount=2,store=3},{blessBitwise=4,"
                           "playerBlessCount=5,store=6}},equipPveLoss=0,equipPvpLoss=0,logs={{colorMessage=2,"
                           "historyMessage=lost,timestamp=-1}},premium=0,promotion=0,pveExpLoss=0,pvpMaxXpLoss=0,"
                           "pvpMinXpLoss=0,skull=3,totalBless=2}");
}
