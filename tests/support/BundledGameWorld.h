#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/FakeGameServer.h"
#include "support/GameMessageBuilder.h"
#include "support/RsaTestKey.h"

namespace testsupport {

// A game world for the bundled client (data/) in tests and benchmarks: the
// generated game files of one supported version, written into a copy of
// data/, and a fake game server speaking that version as data/'s table of
// versions sets it, with alternating rows of ground on floor 7 around the
// player at 100 100 7.
struct BundledGameWorld
{
    // Grounds 100 on the rows of even y, 101 on odd rows; the player's look
    // type 1 fills its tile.
    static constexpr uint32_t EvenGround = 0xc00000ffu;
    static constexpr uint32_t OddGround = 0x0000c0ffu;
    static constexpr uint32_t PlayerBody = 0xe0e0e0ffu;
    static constexpr WirePosition Start{100, 100, 7};

    // The features data/modules/client_entergame/versions.lua lists for the
    // version (none when it lists none).
    static GameWireProfile profileOf(const std::filesystem::path& dataDir, int version);

    // things/<version>/ below the work directory: things.dat, things.spr and
    // key.txt with the public half of key().
    static void writeGameFiles(const std::filesystem::path& workDir, int version);

    static const RsaTestKey& key();

    // A server for the profile whose world holds the character; one that
    // does not answer reads the login and leaves the client waiting.
    static std::unique_ptr<FakeGameServer> startServer(const GameWireProfile& profile, const std::string& character,
                                                       bool answers = true);

    // What the server sends when the player at `from` stepped one tile
    // north (dy -1) or south (dy 1): the move and the new row.
    static std::string stepAnswer(const FakeGameServer& server, const WirePosition& from, int dy);
};

} // namespace testsupport
