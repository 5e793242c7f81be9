#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/FakeGameServer.h"
#include "support/GameMessageBuilder.h"
#include "support/RsaTestKey.h"

namespace testsupport {

// A game world for the bundled client (data/) in tests and benchmarks: the
// generated game files of one supported version, written into a copy of
// data/, and a fake game server speaking that version as data/'s table of
// versions sets it (with the habits of that generation's servers), with
// alternating rows of ground on floor 7 around the player at 100 100 7.
struct BundledGameWorld
{
    // Grounds 100 on the rows of even y, 101 on odd rows; the player's look
    // type 1 fills its tile.
    static constexpr uint32_t EvenGround = 0xc00000ffu;
    static constexpr uint32_t OddGround = 0x0000c0ffu;
    static constexpr uint32_t PlayerBody = 0xe0e0e0ffu;
    static constexpr WirePosition Start{100, 100, 7};
    // The grounds' minimap colours, indexes of the 6 x 6 x 6 colour cube:
    // (204, 0, 0) on the even rows, (0, 0, 204) on the odd ones.
    static constexpr uint8_t EvenGroundMinimap = 144;
    static constexpr uint8_t OddGroundMinimap = 4;

    // The other items of the game files: a torch of two animation phases, a
    // backpack (a container) and a sword, which the appearance catalog gives
    // an upgrade classification (the legacy files have none).
    static constexpr uint16_t Torch = 102;
    static constexpr uint16_t Backpack = 103;
    static constexpr uint16_t Sword = 104;
    // A stack of coins (its count on the wire), drawn as the sword is.
    static constexpr uint16_t Coins = 105;
    static constexpr uint32_t TorchLit = 0xf0a000ffu;
    static constexpr uint32_t TorchDim = 0x805000ffu;
    static constexpr uint32_t BackpackColour = 0x806040ffu;
    static constexpr uint32_t SwordColour = 0xa0a0b0ffu;
    // Where a furnished world has them: the torch three tiles west of the
    // start, the sword three tiles east.
    static constexpr WirePosition TorchAt{97, 100, 7};
    static constexpr WirePosition SwordAt{103, 100, 7};

    // The legacy files' magic effect (id 1, four phases) and missile (id 1,
    // its nine directions), for servers that send them.
    static constexpr uint32_t EffectColour = 0x40e040ffu;
    static constexpr uint32_t MissileColour = 0xe040e0ffu;

    // A monster's look type in the legacy files: a body of 20 x 20 pixels in
    // the middle of its tile, the rest transparent (what the map draws under
    // a creature shows around it).
    static constexpr uint16_t MonsterLook = 2;
    static constexpr uint32_t MonsterBody = 0x40a0a0ffu;

    // The features data/modules/client_entergame/versions.lua lists for the
    // version (none when it lists none).
    static GameWireProfile profileOf(const std::filesystem::path& dataDir, int version);
    // The features the world's server speaks at the version: those of the
    // servers players run for the generations checked against them (1098,
    // 1310), whatever data/ lists, so a row of data/'s table that strays from
    // them fails; data/'s row for the others.
    static GameWireProfile serverProfileOf(const std::filesystem::path& dataDir, int version);

    // things/<version>/ below the work directory: things.dat and
    // things.spr, or from 1281 on the appearance catalog
    // (catalog-content.json, appearances.dat and one sprite sheet); and
    // key.txt with the public half of key().
    static void writeGameFiles(const std::filesystem::path& workDir, int version);

    static const RsaTestKey& key();

    // What the wire carries for each item of the game files at the version.
    static WireItemTypes wireTypes(int version);

    // A server for the profile whose world holds the character; one that
    // does not answer reads the login and leaves the client waiting. Once
    // the player is in the world, the server sends the rest of a login's
    // burst (the player's statistics, skills, profile and states, the
    // backpack in its slot, full daylight). A furnished world also has the
    // torch and the sword on the ground.
    static std::unique_ptr<FakeGameServer> startServer(const GameWireProfile& profile, const std::string& character,
                                                       bool answers = true, bool furnished = false);
    // The same with the world's tiles given.
    static std::unique_ptr<FakeGameServer> startServer(const GameWireProfile& profile, const std::string& character,
                                                       bool answers, WireWorld tiles);
    // The rows of ground with a torch on each of the given tiles.
    static WireWorld torchesAt(std::vector<WirePosition> torches);

    // The items a world's backpack holds: the sword and a second backpack.
    static std::vector<WireItem> backpackItems();

    // What the server sends when the player at `from` stepped one tile
    // north (dy -1) or south (dy 1): the move and the new row.
    static std::string stepAnswer(const FakeGameServer& server, const WirePosition& from, int dy);
};

} // namespace testsupport
