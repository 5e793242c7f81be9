/*
 * Builds both sides of a client test from one set of constants: the game files the client loads
 * and the server it logs in to. The version decides between the legacy and the catalog writer, and
 * both rely on one colour list, where a colour's place gives its sprite id. The server takes its
 * item types and key from the same class, so files and server must be made for the same version.
 * The world is a function from position to tile, not a stored map, and a step asks that function
 * again for the new row.
 */
#include "support/BundledGameWorld.h"

#include <algorithm>
#include <fstream>

#include "assets/schemas/appearances.pb.h"
#include "support/BundledGenerations.h"
#include "support/DatWriter.h"
#include "support/SpriteFileWriter.h"
#include "support/SpriteSheetWriter.h"
#include "support/TempDir.h"

namespace testsupport {

namespace {

namespace pb = zantor::protobuf::appearances;

using World = BundledGameWorld;

// The sprites of the game files in the order of their ids (from 1): the two
// grounds, the torch's two phases, the backpack, the sword, then the
// player's four directions.
const std::vector<uint32_t>& spriteColours()
{
    // Ids 11 to 14 are the effect's phases and 15 to 23 the missile's directions. Inserting a
    // colour shifts the ids after it, while both writers name some sprites by number, such as 6
    // for the coins.
    static const std::vector<uint32_t> colours = {World::EvenGround,     World::OddGround,   World::TorchLit,
                                                  World::TorchDim,       World::BackpackColour, World::SwordColour,
                                                  World::PlayerBody,     World::PlayerBody,  World::PlayerBody,
                                                  World::PlayerBody,     World::EffectColour, World::EffectColour,
                                                  World::EffectColour,   World::EffectColour, World::MissileColour,
                                                  World::MissileColour,  World::MissileColour, World::MissileColour,
                                                  World::MissileColour,  World::MissileColour, World::MissileColour,
                                                  World::MissileColour,  World::MissileColour};
    return colours;
}

std::optional<WireTile> rowsOfGround(const WirePosition& p)
{
    // Ground has no edge in x or y, but other floors have no tile at all.
    if (p.z != 7)
        return std::nullopt;
    WireItem ground;
    ground.id = p.y % 2 == 0 ? 100 : 101;
    WireTile tile;
    tile.things.push_back(ground);
    return tile;
}

void putTorch(WireTile& tile)
{
    WireItem torch;
    torch.id = World::Torch;
    torch.animationPhase = 1;
    tile.things.push_back(torch);
}

std::optional<WireTile> furnished(const WirePosition& p)
{
    std::optional<WireTile> tile = rowsOfGround(p);
    if (tile && p == World::TorchAt)
        putTorch(*tile);
    if (tile && p == World::SwordAt) {
        WireItem sword;
        sword.id = World::Sword;
        // Tier 2 here and 3 in backpackItems() keep the two swords apart.
        sword.tier = 2;
        tile->things.push_back(sword);
    }
    return tile;
}

void writeFile(const std::filesystem::path& file, const std::string& bytes)
{
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // the caller goes on.
    std::ofstream(file, std::ios::binary) << bytes;
}

void writeLegacyFiles(const std::filesystem::path& folder, int version)
{
    // The layout data/'s table gives 1098 and later legacy versions, whose
    // attribute bytes from the 17th on are one above the attribute's number.
    DatWriter dat({.clientVersion = static_cast<uint16_t>(version), .spritesU32 = true, .enhancedAnimations = true,
                   .frameGroups = true});
    constexpr uint8_t MinimapColour = 29;
    // Items get their ids from the order of these calls, starting at 100. One inserted in between
    // would leave constants such as Torch pointing at the wrong item.
    dat.addItem().withU16(0, 150).withU16(MinimapColour, World::EvenGroundMinimap);
    dat.addItem().withU16(0, 150).withU16(MinimapColour, World::OddGroundMinimap);
    dat.addItem().group().phases = 2; // the torch
    dat.addItem().flag(4);            // the backpack
    dat.addItem();                    // the sword
    dat.addItem().flag(5).group().sprites = {6}; // the coins, stackable
    dat.addCreature().group().patternX = 4;
    // The monster's four directions come after every other sprite.
    const uint32_t monsterSprites = uint32_t(spriteColours().size()) + 1;
    // With 23 colours the first id is 24, so the monster takes 24 to 27. These must be the four
    // sprites written last below.
    DatFrameGroup& monster = dat.addCreature().group();
    monster.patternX = 4;
    monster.sprites = {monsterSprites, monsterSprites + 1, monsterSprites + 2, monsterSprites + 3};
    dat.addEffect().group().phases = 4;
    auto& missile = dat.addMissile().group();
    missile.patternX = 3;
    missile.patternY = 3;
    writeFile(folder / "things.dat", dat.bytes());

    SprWriter spr;
    for (const uint32_t colour : spriteColours())
        spr.sprite({{0, std::vector<uint32_t>(32 * 32, colour)}});
    // Each run starts with the number of transparent pixels to skip after the run before. The
    // first skips six rows and six pixels, 198 in all; the others skip 12, six to the edge and six
    // into the next row, since 6 + 20 + 6 is 32.
    std::vector<SprWriter::Run> body{{6 * 32 + 6, std::vector<uint32_t>(20, World::MonsterBody)}};
    for (int row = 1; row < 20; ++row)
        body.push_back({12, std::vector<uint32_t>(20, World::MonsterBody)});
    for (int direction = 0; direction < 4; ++direction)
        spr.sprite(body);
    writeFile(folder / "things.spr", spr.bytes(0x51E3F8C3, true));
}

// Each call adds a frame group, so call it once for an appearance that needs one group. The
// returned reference points into the appearance, which lets the torch add its animation.
pb::SpriteInfo& spriteInfo(pb::Appearance& appearance, std::initializer_list<uint32_t> sprites, uint32_t patternWidth = 1)
{
    pb::SpriteInfo& info = *appearance.add_frame_group()->mutable_sprite_info();
    info.set_pattern_width(patternWidth);
    info.set_pattern_height(1);
    info.set_pattern_depth(1);
    info.set_layers(1);
    for (const uint32_t id : sprites)
        info.add_sprite_id(id);
    return info;
}

void writeCatalog(const std::filesystem::path& folder)
{
    pb::Appearances appearances;
    const auto object = [&](uint16_t id) -> pb::Appearance& {
        pb::Appearance& appearance = *appearances.add_object();
        appearance.set_id(id);
        return appearance;
    };
    for (uint16_t ground = 100; ground <= 101; ++ground) {
        pb::Appearance& appearance = object(ground);
        // The 150 and the minimap colour repeat what the legacy writer sets, so a change to a
        // ground belongs in both.
        appearance.mutable_flags()->mutable_bank()->set_waypoints(150);
        appearance.mutable_flags()->mutable_automap()->set_color(ground == 100 ? World::EvenGroundMinimap
                                                                                : World::OddGroundMinimap);
        spriteInfo(appearance, {ground == 100 ? 1u : 2u});
    }
    pb::Appearance& torch = object(World::Torch);
    pb::SpriteAnimation& animation = *spriteInfo(torch, {3, 4}).mutable_animation();
    animation.set_synchronized(true);
    for (int phase = 0; phase < 2; ++phase) {
        pb::SpritePhase& timing = *animation.add_sprite_phase();
        timing.set_duration_min(100);
        timing.set_duration_max(100);
    }
    pb::Appearance& backpack = object(World::Backpack);
    backpack.mutable_flags()->set_container(true);
    spriteInfo(backpack, {5});
    pb::Appearance& sword = object(World::Sword);
    sword.mutable_flags()->mutable_upgradeclassification()->set_upgrade_classification(1);
    spriteInfo(sword, {6});
    pb::Appearance& coins = object(World::Coins);
    coins.mutable_flags()->set_cumulative(true);
    spriteInfo(coins, {6});
    pb::Appearance& player = *appearances.add_outfit();
    player.set_id(1);
    // The pattern width of 4 gives each direction its own sprite. The catalog gets no effect,
    // missile or monster, though the sheet below still paints the effect and missile colours.
    spriteInfo(player, {7, 8, 9, 10}, 4);
    writeFile(folder / "appearances.dat", appearances.SerializeAsString());

    // One sheet of 32 x 32 cells, twelve to a row, the sprites from id 1.
    std::vector<uint8_t> rgba(384 * 384 * 4, 0);
    const std::vector<uint32_t>& colours = spriteColours();
    // Index i holds id i + 1, so index 12 (id 13) starts the second row of cells, at y 32. The
    // shift takes a colour's bytes from the top down: 0xf0a000ff is stored as f0, a0, 00, ff.
    for (size_t i = 0; i < colours.size(); ++i) {
        const size_t cellX = (i % 12) * 32, cellY = (i / 12) * 32;
        for (size_t y = cellY; y < cellY + 32; ++y)
            for (size_t x = cellX; x < cellX + 32; ++x)
                for (int c = 0; c < 4; ++c)
                    rgba[(y * 384 + x) * 4 + size_t(c)] = uint8_t(colours[i] >> (24 - 8 * c));
    }
    writeFile(folder / "sheet-1.bmp.lzma", spriteSheetFile(rgba));
    // The file names must match those written above. The last id is 144 because the sheet has 12 x
    // 12 cells; those past the colours stay transparent.
    writeFile(folder / "catalog-content.json",
              R"([{"type": "appearances", "file": "appearances.dat"},)"
              R"( {"type": "sprite", "file": "sheet-1.bmp.lzma", "spritetype": 0, "firstspriteid": 1,)"
              R"( "lastspriteid": 144}])");
}

} // namespace

GameWireProfile BundledGameWorld::profileOf(const std::filesystem::path& dataDir, int version)
{
    for (const GameGeneration& generation : bundledGenerations(dataDir))
        if (generation.profile.clientVersion == version)
            return generation.profile;
    GameWireProfile profile;
    profile.clientVersion = profile.protocolVersion = static_cast<uint16_t>(version);
    profile.features.reset();
    return profile;
}

GameWireProfile BundledGameWorld::serverProfileOf(const std::filesystem::path& dataDir, int version)
{
    if (std::optional<GameWireProfile> servers = FakeGameServer::playersServerProfile(static_cast<uint16_t>(version)))
        return *servers;
    return profileOf(dataDir, version);
}

void BundledGameWorld::writeGameFiles(const std::filesystem::path& workDir, int version)
{
    const std::filesystem::path folder = workDir / "things" / std::to_string(version);
    // wireTypes() switches at the same 1281, so moving one means moving the other.
    if (version >= 1281)
        writeCatalog(folder);
    else
        writeLegacyFiles(folder, version);
    writeFile(folder / "key.txt", key().n + "\n" + key().e + "\n");
}

const RsaTestKey& BundledGameWorld::key()
{
    return RsaTestKey::shared();
}

WireItemTypes BundledGameWorld::wireTypes(int version)
{
    // Only the catalog carries the sword's classification.
    const bool catalog = version >= 1281;
    // These flags repeat what the writers put in the game files. If they differed, client and
    // server would disagree on which extra bytes an item carries.
    return [catalog](uint16_t id) {
        WireItemType type;
        type.animated = id == Torch;
        type.container = id == Backpack;
        type.countField = id == Coins;
        type.classified = catalog && id == Sword;
        return type;
    };
}

std::vector<WireItem> BundledGameWorld::backpackItems()
{
    WireItem sword;
    sword.id = Sword;
    sword.tier = 3;
    WireItem inner;
    inner.id = Backpack;
    return {sword, inner};
}

std::unique_ptr<FakeGameServer> BundledGameWorld::startServer(const GameWireProfile& profile, const std::string& character,
                                                              bool answers, bool furnishedWorld)
{
    // The explicit WireWorld is needed: a bare function pointer converts to bool by a standard
    // conversion, so the call would pick this overload again and recurse without end.
    return startServer(profile, character, answers, WireWorld(furnishedWorld ? furnished : rowsOfGround));
}

WireWorld BundledGameWorld::torchesAt(std::vector<WirePosition> torches)
{
    // The list moves into the closure, which outlives this call. A position given twice still gets
    // one torch, and one off floor 7 gets none, as there is no tile to put it on.
    return [torches = std::move(torches)](const WirePosition& p) {
        std::optional<WireTile> tile = rowsOfGround(p);
        if (tile && std::find(torches.begin(), torches.end(), p) != torches.end())
            putTorch(*tile);
        return tile;
    };
}

std::unique_ptr<FakeGameServer> BundledGameWorld::startServer(const GameWireProfile& profile, const std::string& character,
                                                              bool answers, WireWorld tiles)
{
    FakeGameServer::Options options;
    options.profile = profile;
    options.habits = FakeGameServer::Habits::of(profile.clientVersion);
    options.types = wireTypes(profile.clientVersion);
    // The same shared key supplies key.txt in writeGameFiles(), so the server holds the private
    // half of what the client encrypts with.
    options.key = key().key.get();
    options.world.player = Start;
    options.world.playerName = character;
    options.world.tiles = std::move(tiles);
    // The flag is captured by value, as the handler runs after this function has returned.
    options.onLogin = [answers](FakeGameServer& s, const FakeLogin& login) {
        if (answers)
            s.answerLogin(login);
    };
    options.onEnterWorld = [](FakeGameServer& s) {
        GameMessageBuilder out = s.builder();
        WireItem backpack;
        backpack.id = Backpack;
        // The back slot.
        out.inventoryItem(3, backpack);
        out.playerStats().playerSkills().playerProfile().playerStates();
        out.opcode(0x82).u8(255).u8(215);
        s.send(out.take());
    };
    return std::make_unique<FakeGameServer>(std::move(options));
}

std::string BundledGameWorld::stepAnswer(const FakeGameServer& server, const WirePosition& from, int dy)
{
    GameMessageBuilder out = server.builder();
    const WirePosition to{from.x, from.y + dy, from.z};
    // The 1 is the player's place on the old tile's stack, just above the ground at 0.
    out.opcode(0x6D).position(from).u8(1).position(to);
    const GameAreaLayout& layout = out.layout();
    out.opcode(dy < 0 ? 0x65 : 0x67);
    if (out.profile().has(31))
        out.position(from);
    // Only the row that comes into view is sent. From y 100, a layout reaching 6 tiles up gives
    // row 93 going north, and one reaching 7 down gives row 108 going south.
    const int row = dy < 0 ? from.y - 1 - layout.top : from.y + 1 + layout.bottom;
    // Tiles come from the server's own world, so the row fits the map it serves. The function
    // gives each floor its shift: from z 7, floor 7 gets 0 and floor 5 gets 2.
    out.area(from.x - layout.left, row, layout.floors(from.z), layout.width(), 1,
             [z = from.z](int floor) { return z - floor; }, server.options().world.tiles);
    return out.take();
}

} // namespace testsupport
