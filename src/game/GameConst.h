#pragma once

#include <cstdint>

// Numbers the game layer shares with the scripts and the server.
namespace Zan {

// A game feature number (0 to 125). The scripts choose the features of a
// server by number; the names here are only those native code tests.
enum GameFeature : uint8_t {
    GamePlayerMounts = 12,
    GameSpritesU32 = 18,
    GameFormatCreatureName = 22,
    GamePlayerAddons = 44,
    GameSpritesAlphaChannel = 56,
    GameEnhancedAnimations = 59,
    GameIdleAnimations = 71,
    GameLegacyAssets = 100,
    GameNegativeOffset = 116,
    GameWingsAurasEffectsShaders = 118,
    GameFamiliars = 123,
    LastGameFeature = 126,
};

// The operating-system code the login packet sends.
enum OperatingSystem_t : uint16_t {
    OsNone = 0,
    OsOtherPlatform = 10,
    OsWindows = 11,
};

} // namespace Zan
