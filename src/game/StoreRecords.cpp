#include "game/StoreRecords.h"

#include "game/Game.h"
#include "game/RecordTables.h"

using recordtables::setField;

namespace {

// The offers' tables changed their keys at this client version.
constexpr int ConfigurableOffersVersion = 1310;

bool configurableOffers() { return g_game.getClientVersion() >= ConfigurableOffersVersion; }

} // namespace

int luavalue_push(const StoreCategory& category)
{
    lua_State* L = g_luaInterface.getLuaState();
    lua_createtable(L, 0, 5);
    setField(L, "name", category.name);
    if (!category.parent.empty())
        setField(L, "parent", category.parent);
    setField(L, "state", category.state);
    setField(L, "icons", category.icons);
    // A category below another never shows sub-categories of its own.
    if (category.parent.empty()) {
        setField(L, "subCategories", category.subCategories);
    } else {
        lua_newtable(L);
        lua_setfield(L, -2, "subCategories");
    }
    return 1;
}

int luavalue_push(const StoreSubOffer& subOffer)
{
    lua_State* L = g_luaInterface.getLuaState();
    lua_createtable(L, 0, 14);
    setField(L, "id", subOffer.id);
    setField(L, "count", subOffer.count);
    setField(L, "price", subOffer.price);
    setField(L, "coinType", subOffer.coinType);
    setField(L, "disabled", subOffer.disabled);
    if (subOffer.disabled) {
        setField(L, "disabledReason", subOffer.disabledReason);
        setField(L, "reasonIdDisable", subOffer.reasonIdDisable);
    }
    setField(L, "state", subOffer.state);
    if (subOffer.state == 2) {
        setField(L, "validUntil", subOffer.validUntil);
        setField(L, "basePrice", subOffer.basePrice);
    }
    if (!configurableOffers()) {
        setField(L, "name", subOffer.name);
        setField(L, "description", subOffer.description);
        setField(L, "icons", subOffer.icons);
        setField(L, "parent", subOffer.parent);
    }
    return 1;
}

int luavalue_push(const StoreOffer& offer)
{
    lua_State* L = g_luaInterface.getLuaState();
    lua_createtable(L, 0, 20);
    setField(L, "name", offer.name);
    setField(L, "subOffers", offer.subOffers);
    if (configurableOffers()) {
        setField(L, "configurable", offer.configurable);
    } else {
        setField(L, "description", offer.description);
        setField(L, "id", offer.id);
        setField(L, "price", offer.price);
        setField(L, "state", offer.state);
        setField(L, "stateNewUntil", offer.stateNewUntil);
        setField(L, "basePrice", offer.basePrice);
        setField(L, "disabled", offer.disabled);
        if (offer.disabled)
            setField(L, "reasonIdDisable", offer.reasonIdDisable);
    }
    setField(L, "type", offer.type);
    const auto outfitColours = [&] {
        setField(L, "outfitHead", offer.outfitHead);
        setField(L, "outfitBody", offer.outfitBody);
        setField(L, "outfitLegs", offer.outfitLegs);
        setField(L, "outfitFeet", offer.outfitFeet);
    };
    switch (offer.type) {
    case 0: setField(L, "icon", offer.icon); break;
    case 1: setField(L, "mountId", offer.mountId); break;
    case 2:
        setField(L, "outfitId", offer.outfitId);
        outfitColours();
        break;
    case 3: setField(L, "itemId", offer.itemId); break;
    case 4:
        setField(L, "sex", offer.sex);
        setField(L, "maleOutfitId", offer.maleOutfitId);
        setField(L, "femaleOutfitId", offer.femaleOutfitId);
        outfitColours();
        break;
    default: break;
    }
    setField(L, "tryOnType", offer.tryOnType);
    setField(L, "collection", offer.collection);
    setField(L, "popularityScore", offer.popularityScore);
    setField(L, "stateNewUntil", offer.stateNewUntil);
    setField(L, "productsCapacity", offer.productsCapacity);
    return 1;
}

int luavalue_push(const HomeOffer& offer)
{
    lua_State* L = g_luaInterface.getLuaState();
    lua_createtable(L, 0, 17);
    setField(L, "name", offer.name);
    setField(L, "unknownByte", offer.unknownByte);
    setField(L, "id", offer.id);
    setField(L, "unknownU16", offer.unknownU16);
    setField(L, "price", offer.price);
    setField(L, "coinType", offer.coinType);
    setField(L, "disabledReasonIndex", offer.disabledReasonIndex);
    setField(L, "unknownByte2", offer.unknownByte2);
    setField(L, "type", offer.type);
    switch (offer.type) {
    case 0: setField(L, "icon", offer.icon); break;
    case 1: setField(L, "mountClientId", offer.mountClientId); break;
    case 2:
        setField(L, "sexId", offer.sexId);
        lua_createtable(L, 0, 4);
        setField(L, "lookHead", offer.lookHead);
        setField(L, "lookBody", offer.lookBody);
        setField(L, "lookLegs", offer.lookLegs);
        setField(L, "lookFeet", offer.lookFeet);
        lua_setfield(L, -2, "outfit");
        break;
    case 3: setField(L, "itemType", offer.itemType); break;
    default: break;
    }
    setField(L, "tryOnType", offer.tryOnType);
    setField(L, "collection", offer.collection);
    setField(L, "popularityScore", offer.popularityScore);
    setField(L, "stateNewUntil", offer.stateNewUntil);
    setField(L, "userConfiguration", offer.userConfiguration);
    setField(L, "productsCapacity", offer.productsCapacity);
    return 1;
}

int luavalue_push(const StoreBanner& banner)
{
    lua_State* L = g_luaInterface.getLuaState();
    lua_createtable(L, 0, 5);
    setField(L, "image", banner.image);
    setField(L, "bannerType", banner.bannerType);
    setField(L, "offerId", banner.offerId);
    setField(L, "unknownByte1", banner.unknownByte1);
    setField(L, "unknownByte2", banner.unknownByte2);
    return 1;
}

int luavalue_push(const StoreData& data)
{
    lua_State* L = g_luaInterface.getLuaState();
    lua_createtable(L, 0, 8);
    setField(L, "categoryName", data.categoryName);
    setField(L, "redirectId", data.redirectId);
    setField(L, "menuFilter", data.menuFilter);
    setField(L, "disableReasons", data.disableReasons);
    const bool home = data.categoryName == "Home";
    if (home)
        setField(L, "offers", data.homeOffers);
    else
        setField(L, "offers", data.storeOffers);
    if (home) {
        setField(L, "banners", data.banners);
        setField(L, "bannerDelay", data.bannerDelay);
    }
    if (data.categoryName == "Search")
        setField(L, "tooManyResults", data.tooManyResults);
    return 1;
}
