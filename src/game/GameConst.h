#pragma once

#include <cstdint>

#include "assets/GameGeneration.h"

// Numbers the game layer shares with the scripts and the server (the game
// features are numbered with the generation, below the assets).
namespace Zan {

// The operating-system code the login packet sends.
enum OperatingSystem_t : uint16_t {
    OsNone = 0,
    OsOtherPlatform = 10,
    OsWindows = 11,
};

// Kinds the scripts and the server name by number, each 8 bits wide as the
// scripts pass it (a larger number keeps its low 8 bits). Native code names
// the values it tests; the scripts define them all.
enum MessageMode : uint8_t {};
enum Skill : uint8_t {};
enum InventorySlot : uint8_t {};
enum ResourceTypes_t : uint8_t {};
enum ChaseModes : uint8_t { DontChase = 0 };
enum FightModes : uint8_t { FightBalanced = 2 };
enum PVPModes : uint8_t { WhiteDove = 0 };
enum GroupsEditInfoType_t : uint8_t {};
enum InspectObjectTypes : uint8_t {};
enum CyclopediaCharacterInfoType_t : uint8_t {};
enum CyclopediaHouseAuctionType_t : uint8_t {};

} // namespace Zan
