#include "support/BundledGameWorld.h"

#include <fstream>
#include <regex>

#include "support/DatWriter.h"
#include "support/SpriteFileWriter.h"
#include "support/TempDir.h"

namespace testsupport {

namespace {

std::optional<WireTile> rowsOfGround(const WirePosition& p)
{
    if (p.z != 7)
        return std::nullopt;
    WireItem ground;
    ground.id = p.y % 2 == 0 ? 100 : 101;
    WireTile tile;
    tile.things.push_back(ground);
    return tile;
}

void writeFile(const std::filesystem::path& file, const std::string& bytes)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

} // namespace

GameWireProfile BundledGameWorld::profileOf(const std::filesystem::path& dataDir, int version)
{
    const std::string table = readFile(dataDir / "modules" / "client_entergame" / "versions.lua");
    GameWireProfile profile;
    profile.clientVersion = profile.protocolVersion = static_cast<uint16_t>(version);
    profile.features.reset();
    std::smatch entry;
    if (!std::regex_search(table, entry, std::regex("\\[" + std::to_string(version) + "\\] = \\{([^}]*)\\}")))
        return profile;
    const std::string list = entry[1];
    const std::regex number("\\d+");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), number); it != std::sregex_iterator(); ++it)
        profile.with({std::stoi(it->str())});
    return profile;
}

void BundledGameWorld::writeGameFiles(const std::filesystem::path& workDir, int version)
{
    const std::filesystem::path folder = workDir / "things" / std::to_string(version);
    // The layout data/'s table gives 1098 and later legacy versions.
    DatWriter dat({.clientVersion = static_cast<uint16_t>(version), .spritesU32 = true, .enhancedAnimations = true,
                   .frameGroups = true});
    dat.addItem().withU16(0, 150);
    dat.addItem().withU16(0, 150);
    dat.addCreature().group().patternX = 4;
    writeFile(folder / "things.dat", dat.bytes());

    const auto filled = [](uint32_t colour) { return std::vector<SprWriter::Run>{{0, std::vector<uint32_t>(32 * 32, colour)}}; };
    SprWriter spr;
    spr.sprite(filled(EvenGround)).sprite(filled(OddGround));
    for (int direction = 0; direction < 4; ++direction)
        spr.sprite(filled(PlayerBody));
    writeFile(folder / "things.spr", spr.bytes(0x51E3F8C3, true));
    writeFile(folder / "key.txt", key().n + "\n" + key().e + "\n");
}

const RsaTestKey& BundledGameWorld::key()
{
    static const RsaTestKey generated = RsaTestKey::generate(1024);
    return generated;
}

std::unique_ptr<FakeGameServer> BundledGameWorld::startServer(const GameWireProfile& profile, const std::string& character,
                                                              bool answers)
{
    FakeGameServer::Options options;
    options.profile = profile;
    options.key = key().key.get();
    options.world.player = Start;
    options.world.playerName = character;
    options.world.tiles = rowsOfGround;
    options.onLogin = [answers](FakeGameServer& s, const FakeLogin& login) {
        if (answers)
            s.answerLogin(login);
    };
    return std::make_unique<FakeGameServer>(std::move(options));
}

std::string BundledGameWorld::stepAnswer(const FakeGameServer& server, const WirePosition& from, int dy)
{
    GameMessageBuilder out = server.builder();
    const WirePosition to{from.x, from.y + dy, from.z};
    out.opcode(0x6D).position(from).u8(1).position(to);
    const GameAreaLayout& layout = out.layout();
    out.opcode(dy < 0 ? 0x65 : 0x67);
    if (out.profile().has(31))
        out.position(from);
    const int row = dy < 0 ? from.y - 1 - layout.top : from.y + 1 + layout.bottom;
    out.area(from.x - layout.left, row, layout.floors(from.z), layout.width(), 1,
             [z = from.z](int floor) { return z - floor; }, server.options().world.tiles);
    return out.take();
}

} // namespace testsupport
