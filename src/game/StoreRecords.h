#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The in-game store as the protocol reads it from the server's messages:
// plain records that reach the scripts as tables and are kept nowhere else.
// Fields the wire of a generation does not carry stay 0, false or empty.

struct StoreCategory
{
    std::string name;
    uint8_t state = 0;
    std::vector<std::string> icons;
    std::string parent; // empty for a top-level category
    std::vector<StoreCategory> subCategories;
};

struct StoreSubOffer
{
    int32_t id = 0;
    uint16_t count = 0;
    int32_t price = 0;
    uint8_t coinType = 0;
    bool disabled = false;
    uint16_t disabledReason = 0;
    uint16_t reasonIdDisable = 0;
    uint8_t state = 0;
    int32_t validUntil = 0;
    int32_t basePrice = 0;
    std::string name;
    std::string description;
    std::vector<std::string> icons;
    std::string parent;
};

struct StoreOffer
{
    std::string name;
    std::vector<StoreSubOffer> subOffers;
    int32_t id = 0;
    std::string description;
    int32_t price = 0;
    uint8_t state = 0;
    int32_t basePrice = 0;
    bool disabled = false;
    std::string reasonIdDisable;
    uint8_t type = 0;
    std::string icon;
    uint16_t mountId = 0;
    uint16_t itemId = 0;
    uint16_t outfitId = 0;
    uint8_t outfitHead = 0, outfitBody = 0, outfitLegs = 0, outfitFeet = 0;
    uint8_t sex = 0;
    uint16_t maleOutfitId = 0;
    uint16_t femaleOutfitId = 0;
    uint8_t tryOnType = 0;
    uint16_t collection = 0;
    uint16_t popularityScore = 0;
    int32_t stateNewUntil = 0;
    bool configurable = false;
    uint16_t productsCapacity = 0;
};

struct HomeOffer
{
    std::string name;
    uint8_t unknownByte = 0;
    int32_t id = 0;
    uint16_t unknownU16 = 0;
    int32_t price = 0;
    uint8_t coinType = 0;
    uint16_t disabledReasonIndex = 0;
    uint8_t unknownByte2 = 0;
    uint8_t type = 0;
    std::string icon;
    uint16_t mountClientId = 0;
    uint16_t itemType = 0;
    uint16_t sexId = 0;
    uint8_t lookHead = 0, lookBody = 0, lookLegs = 0, lookFeet = 0;
    uint8_t tryOnType = 0;
    uint16_t collection = 0;
    uint16_t popularityScore = 0;
    int32_t stateNewUntil = 0;
    uint8_t userConfiguration = 0;
    uint16_t productsCapacity = 0;
};

struct StoreBanner
{
    std::string image;
    uint8_t bannerType = 0;
    int32_t offerId = 0;
    uint8_t unknownByte1 = 0;
    uint8_t unknownByte2 = 0;
};

// One store page: a category's offers, or the home page's offers and
// banners.
struct StoreData
{
    std::string categoryName;
    int32_t redirectId = 0;
    std::vector<std::string> disableReasons;
    std::vector<HomeOffer> homeOffers;
    std::vector<StoreOffer> storeOffers;
    std::vector<StoreBanner> banners;
    uint8_t bannerDelay = 0;
    bool tooManyResults = false;
    std::vector<std::string> menuFilter;
};

// The scripts' table forms, found by argument lookup from the script events.
// Which keys exist follows the client version of g_game (sub-offers and
// offers), a record's state or type, and the page's name ("Home" and
// "Search", exactly).
int luavalue_push(const StoreCategory& category);
int luavalue_push(const StoreSubOffer& subOffer);
int luavalue_push(const StoreOffer& offer);
int luavalue_push(const HomeOffer& offer);
int luavalue_push(const StoreBanner& banner);
int luavalue_push(const StoreData& data);
