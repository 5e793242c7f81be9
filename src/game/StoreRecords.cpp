/*
 * Turns the store's records into Lua tables for the scripts, one overload per record type. A page
 * pushes its offers and banners, and an offer its sub-offers, through the overloads for those
 * types. Keys that do not apply are left out, so a script reads them as nil; the client version,
 * the record's state or type and the page's name decide which they are.
 */
#include "game/StoreRecords.h"

#include "game/Game.h"
#include "game/RecordTable.h"

using recordtable::set;

namespace {

// The offers' tables changed their keys at this client version.
constexpr int ConfigurableOffersVersion = 1310;

// Asked again at each push, so the tables follow the version the game holds at that moment: 1309
// gives the older keys, 1310 the newer.
bool configurableOffers() { return g_game.getClientVersion() >= ConfigurableOffersVersion; }

// The store's home page has a form of its own from this client version; an
// older server's page named "Home" holds ordinary offers.
constexpr int HomePageVersion = 1291;

} // namespace

// A top-level category has no parent key. One with a parent always gets an empty subCategories
// table, which ends the descent there and still lets a script loop over the key without a nil
// check.
int luavalue_push(const StoreCategory& category)
{
    recordtable::begin(5);
    set("name", category.name);
    if (!category.parent.empty())
        set("parent", category.parent);
    set("state", category.state);
    set("icons", category.icons);
    // A category below another never shows sub-categories of its own.
    if (category.parent.empty()) {
        set("subCategories", category.subCategories);
    } else {
        recordtable::setTable("subCategories", 0, [] {});
    }
    return 1;
}

// The 14 counts the keys of the fullest form: a disabled sub-offer in state 2 under a client
// before 1310. Adding a key here means raising it.
int luavalue_push(const StoreSubOffer& subOffer)
{
    recordtable::begin(14);
    set("id", subOffer.id);
    set("count", subOffer.count);
    set("price", subOffer.price);
    set("coinType", subOffer.coinType);
    set("disabled", subOffer.disabled);
    if (subOffer.disabled) {
        set("disabledReason", subOffer.disabledReason);
        set("reasonIdDisable", subOffer.reasonIdDisable);
    }
    set("state", subOffer.state);
    // Only state 2 carries an end time and a base price; for other states both keys are absent
    // rather than 0.
    if (subOffer.state == 2) {
        set("validUntil", subOffer.validUntil);
        set("basePrice", subOffer.basePrice);
    }
    if (!configurableOffers()) {
        set("name", subOffer.name);
        set("description", subOffer.description);
        set("icons", subOffer.icons);
        set("parent", subOffer.parent);
    }
    return 1;
}

int luavalue_push(const StoreOffer& offer)
{
    recordtable::begin(20);
    set("name", offer.name);
    set("subOffers", offer.subOffers);
    // From 1310 on, the offer itself has no id, price or state key; scripts find those in the
    // entries of subOffers.
    if (configurableOffers()) {
        set("configurable", offer.configurable);
    } else {
        set("description", offer.description);
        set("id", offer.id);
        set("price", offer.price);
        set("state", offer.state);
        set("stateNewUntil", offer.stateNewUntil);
        set("basePrice", offer.basePrice);
        set("disabled", offer.disabled);
        // A string here, while the key of the same name on a sub-offer is a number.
        if (offer.disabled)
            set("reasonIdDisable", offer.reasonIdDisable);
    }
    set("type", offer.type);
    const auto outfitColours = [&] {
        set("outfitHead", offer.outfitHead);
        set("outfitBody", offer.outfitBody);
        set("outfitLegs", offer.outfitLegs);
        set("outfitFeet", offer.outfitFeet);
    };
    // The type picks which picture keys exist: type 3 gives itemId alone, with no icon or mountId.
    // Type 4 has an outfit id for each sex but one set of colours for both. An unlisted type adds
    // none of these keys.
    switch (offer.type) {
    case 0: set("icon", offer.icon); break;
    case 1: set("mountId", offer.mountId); break;
    case 2:
        set("outfitId", offer.outfitId);
        outfitColours();
        break;
    case 3: set("itemId", offer.itemId); break;
    case 4:
        set("sex", offer.sex);
        set("maleOutfitId", offer.maleOutfitId);
        set("femaleOutfitId", offer.femaleOutfitId);
        outfitColours();
        break;
    default: break;
    }
    set("tryOnType", offer.tryOnType);
    set("collection", offer.collection);
    set("popularityScore", offer.popularityScore);
    set("stateNewUntil", offer.stateNewUntil);
    set("productsCapacity", offer.productsCapacity);
    return 1;
}

int luavalue_push(const HomeOffer& offer)
{
    recordtable::begin(17);
    set("name", offer.name);
    set("unknownByte", offer.unknownByte);
    set("id", offer.id);
    set("unknownU16", offer.unknownU16);
    set("price", offer.price);
    set("coinType", offer.coinType);
    set("disabledReasonIndex", offer.disabledReasonIndex);
    set("unknownByte2", offer.unknownByte2);
    set("type", offer.type);
    // The same type numbers as in StoreOffer lead to other keys here: mountClientId for 1,
    // itemType for 3, and for 2 the colours in a nested outfit table instead of flat keys. Type 4
    // has no case, so it adds nothing.
    switch (offer.type) {
    case 0: set("icon", offer.icon); break;
    case 1: set("mountClientId", offer.mountClientId); break;
    case 2:
        set("sexId", offer.sexId);
        recordtable::setTable("outfit", 4, [&offer] {
            set("lookHead", offer.lookHead);
            set("lookBody", offer.lookBody);
            set("lookLegs", offer.lookLegs);
            set("lookFeet", offer.lookFeet);
        });
        break;
    case 3: set("itemType", offer.itemType); break;
    default: break;
    }
    set("tryOnType", offer.tryOnType);
    set("collection", offer.collection);
    set("popularityScore", offer.popularityScore);
    set("stateNewUntil", offer.stateNewUntil);
    set("userConfiguration", offer.userConfiguration);
    set("productsCapacity", offer.productsCapacity);
    return 1;
}

int luavalue_push(const StoreBanner& banner)
{
    recordtable::begin(5);
    set("image", banner.image);
    set("bannerType", banner.bannerType);
    set("offerId", banner.offerId);
    set("unknownByte1", banner.unknownByte1);
    set("unknownByte2", banner.unknownByte2);
    return 1;
}

int luavalue_push(const StoreData& data)
{
    recordtable::begin(8);
    set("categoryName", data.categoryName);
    set("redirectId", data.redirectId);
    set("menuFilter", data.menuFilter);
    set("disableReasons", data.disableReasons);
    // Both lists go out under the key offers, but their entries differ in form. A page named
    // "Home" sends homeOffers at client 1291 and storeOffers at 1290, so whoever fills StoreData
    // must choose the list by the same test.
    const bool home = data.categoryName == "Home" && g_game.getClientVersion() >= HomePageVersion;
    if (home)
        set("offers", data.homeOffers);
    else
        set("offers", data.storeOffers);
    if (home) {
        set("banners", data.banners);
        set("bannerDelay", data.bannerDelay);
    }
    if (data.categoryName == "Search")
        set("tooManyResults", data.tooManyResults);
    return 1;
}
