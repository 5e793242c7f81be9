// The seeds of the game-message fuzz target are the fake server's messages:
// this test builds them with the server's message builder and checks that
// the corpus folder holds exactly those files, each of which the protocol
// parses to its end. ZANTOR_WRITE_FUZZ_SEEDS=1 writes them instead.
#include "PreyMarketSeeds.h"
#include "ProtocolTestSupport.h"

#include "game/MessageModes.h"
#include "support/SeedCorpus.h"

#include <map>

using namespace protocoltest;
using namespace testsupport;

namespace {

// The cyclopedia's character pages, each after its opcode, by name: every
// page type with an error code of 0 and with the fields the generation reads,
// and a page with an error code. The plain item type may have a
// classification, which adds its tier.
std::vector<std::pair<std::string, std::string>> cyclopediaPages(GameMessageBuilder out, bool plainClassified = false)
{
    // The builder comes in by value, so the caller's own message is not touched. All the pages are
    // written with this one copy: take() hands over the bytes so far and the copy goes on with the
    // next page.
    const GameWireProfile& p = out.profile();
    std::vector<std::pair<std::string, std::string>> pages;
    // Everything written since the previous add belongs to this page, also the plain statements
    // before the call. The "base" page, for instance, starts at the outfit statement below and not
    // at its world name. A field written after add would slip into the next page.
    const auto add = [&pages](const char* name, GameMessageBuilder& written) { pages.emplace_back(name, written.take()); };
    WireOutfit look;
    look.lookType = 2;
    out.u8(0).u8(0).string("Player").string("Knight").u16(8).outfit(look).u8(1);
    // Feature 92 puts one byte between the outfit part and the world name, so it has to be written
    // before the name ends the page.
    if (p.has(92))
        out.u8(0);
    add("base", out.string("World"));
    // 1ull << 40 needs more than 32 bits, so the upper half of the eight-byte field is not all
    // zero.
    out.u8(1).u8(0).u64(1ull << 40).u16(8).u8(50).u16(100);
    if (p.has(92))
        out.u32(0);
    out.u16(0).u16(0).u16(0).u16(0).u8(0).u32(150).u32(150).u32(50).u32(50).u8(100).u16(2520).u16(0).u16(0).u16(220)
        .u16(220).u32(400).u32(400).u32(300).u8(0).u8(0).u16(1).u16(1).u16(0).u16(50);
    // Seven records of nine bytes each, one u8 and four u16, 63 bytes in all. The number of
    // records is not written anywhere, so reader and writer must agree on seven.
    for (int i = 0; i < 7; ++i)
        out.u8(0).u16(10).u16(10).u16(0).u16(5000);
    add("general", out.u8(1).u8(1).u16(2));
    out.u8(2).u8(0);
    // Feature 109 counts only on top of 76: without 76 there are no special skills, with 76 alone
    // there are four, with both six. The newer skills depend on the version alone.
    const int specialSkills = !p.has(76) ? 0 : p.has(109) ? 6 : 4;
    const int newerSkills = p.clientVersion >= 1332 ? 4 : p.clientVersion >= 1281 ? 3 : 0;
    // Each skill is two u16. At version 1332 with features 76 and 109 that makes 2 * (6 + 4) = 20
    // values, or 40 bytes; at a version before 1281 without feature 76 the loop writes nothing.
    // The length is not announced, so a wrong count shifts the rest of the page.
    for (int i = 0; i < 2 * (specialSkills + newerSkills); ++i)
        out.u16(uint16_t(i));
    add("combat", out.zeros(2 * 9).u8(1).u8(0).u16(0).u8(0).u8(0).u8(0).u16(5).u16(6).doubleValue(0, 2147483647u)
                      .u8(1).u8(0).u16(3).u8(1).u16(1).u16(2));
    add("deaths", out.u8(3).u8(0).u16(0).u16(0).u16(1).u32(1).string("a wolf"));
    add("kills", out.u8(4).u8(0).u16(0).u16(0).u16(1).u32(1).string("Bob").u8(1));
    add("no-window", out.u8(5).u8(0));
    // With an error code other than 0 the page ends at once: these two bytes are the whole of it,
    // although the page of the same type below goes on with its lists.
    add("error", out.u8(6).u8(1));
    out.u8(6).u8(0).u16(1).u16(FakeGameTypes::Plain);
    // The tier byte may be written only if the reader's item type has a classification as well.
    // The cyclopedia test arranges that with classifyItem before it parses; the game-message seeds
    // leave the flag at false.
    if (plainClassified)
        out.u8(2);
    add("items", out.u32(1).u16(0).u16(0).u16(0).u16(1).u16(FakeGameTypes::Stackable).u32(20));
    add("appearances", out.u8(7).u8(0).u16(1).u16(128).string("Citizen").u8(0).u8(0).u32(1).u8(1).u8(2).u8(3)
                           .u8(4).u16(1).u16(368).string("Horse").u8(0).u32(0).u8(1).u8(2).u8(3).u8(4).u16(0));
    add("store", out.u8(8).u8(0).u32(1).u32(2).u8(1).string("xp").u8(1).u8(0).u8(0).u8(0).u8(1).u8(0).u8(1).u8(5)
                     .u8(0).u16(1).u16(1).string("boost").u8(1));
    add("badges", out.u8(10).u8(0).u8(1).u8(0).u8(1).string("Hero").u8(1).u32(1).string("badge"));
    add("titles", out.u8(11).u8(0).u8(0).u8(1).string("a").string("b").u8(0).u8(0));
    return pages;
}

// The bestiary, cyclopedia, tracker, boss slot, blessing, stash, quick-loot,
// store description and imbuement messages, with the fields the generation
// reads.
std::string featureWindowMessages(GameMessageBuilder out)
{
    // All these messages go into one string, one behind the other, so a reader that takes a byte
    // too many or too few anywhere also spoils the messages after it.
    const GameWireProfile& p = out.profile();
    out.opcode(0xD5).u16(2).string("Mammals").u16(3).u16(1).string("Birds").u16(2).u16(0);
    // The second entry is one byte longer than the first: 5 has a zero after it and ends there,
    // while 6 has 2 and then a further 3.
    out.opcode(0xD6).string("Mammals").u16(2).u16(5).u8(0).u16(6).u8(2).u8(3);
    out.opcode(0xD7).u16(6).string("Mammals").u8(4).u32(10).u16(1).u16(2).u16(3).u8(1).u8(2).u8(2).u16(0).u8(1)
        .u8(0).u16(FakeGameTypes::Plain).u8(2).u8(1).string("coin").u8(3).u16(1).u8(1).u8(0).u32(100).u32(50)
        .u16(200).u16(10).doubleValue(2, 2147483647u + 150).u8(2).u8(0).u16(10).u8(3).u16(20).u16(0).string("forest")
        .u8(1).u8(0).u32(7);
    out.opcode(0xD8).u32(100).u8(2).u8(1).string("Wound").string("hurts").u8(0).u16(500).u8(1).u8(1).u16(6)
        .u32(1000).u8(2).string("Poison").string("stings").u8(0).u16(600).u8(2).u8(1).u8(0).u16(1).u16(6);
    out.opcode(0xB9).u8(1).u8(1).u16(6).u32(10).u16(1).u16(2).u16(3).u8(0);
    out.opcode(0x62).u32(10).u32(20).u16(1).u16(2).u8(1).u32(5).u8(1).u32(2).u16(3).u8(4).u8(5).u32(6).u8(0)
        .u8(0).u32(0).u8(1).u32(0).u8(1).u16(1).u32(5).u8(1);
    out.opcode(0x29).u16(1).u16(FakeGameTypes::Stackable).u32(50).u16(0);
    out.opcode(0xC0).u8(1).u8(1).u8(2).u16(3);
    if (p.clientVersion >= 1332)
        out.u16(4);
    out.opcode(0xEA).u32(9).string("an offer");
    out.opcode(0x9B).u8(1).u16(1).u8(1).u8(0).zeros(9).u8(1).u32(1700000000).u8(1).string("bought");
    // The window: slot 0 in use, slot 1 empty, one imbuement to choose and
    // one item; the tracker: one item with one slot of two in use.
    const auto imbuement = [&out] {
        // The window writes this record twice, first for the slot in use and then for the
        // imbuement to choose, so a change here alters both places.
        out.u32(1).string("Strike").string("hits").string("Strike").u16(2).u32(3600).u8(1).u8(1)
            .u16(FakeGameTypes::Stackable).string("dust").u16(5).u32(100).u8(90).u32(50);
    };
    out.opcode(0xEB).u16(FakeGameTypes::Plain).u8(2).u8(1);
    imbuement();
    // The two u32 finish slot 0. The zero byte is all there is of the empty slot 1, and the u16
    // counts the imbuements to choose.
    out.u32(1).u32(2).u8(0).u16(1);
    imbuement();
    out.u32(1).u16(FakeGameTypes::Stackable).u16(3);
    WireItem tracked;
    tracked.id = FakeGameTypes::Plain;
    // The item has two slots: the first byte of 1 after the count opens the one in use, with its
    // name and fields, and the closing 0 is the empty one.
    out.opcode(0x5D).u8(1).u8(1).item(tracked).u8(2).u8(1).string("Strike").u16(5).u32(60).u8(1).u8(0);

    // The pages come from a builder of their own and without an opcode, so each gets 0xDA here.
    // Plain stays unclassified, as the test that parses these seeds does not classify it.
    for (const auto& [name, page] : cyclopediaPages(GameMessageBuilder(p, FakeGameTypes::wireTypes())))
        out.opcode(0xDA).raw(page);
    // A plain message closes the seed, so that a last page read too short or too long does not go
    // unnoticed: the bytes here would no longer line up.
    return out.opcode(0x14).string("end").take();
}

// The seeds of one generation, by name: the first byte picks the generation
// as the fuzz target does.
std::map<std::string, std::string> seedsOf(size_t index, const GameWireProfile& p)
{
    // Each call gives a new, empty builder of the same generation, so seeds share no bytes. The
    // profile is held by reference and must outlive the lambda, which it does inside this
    // function.
    const auto builder = [&p] { return GameMessageBuilder(p, FakeGameTypes::wireTypes()); };
    std::map<std::string, std::string> seeds;
    // The index goes into the name as text and into the seed as a raw byte: "session" of
    // generation 3 becomes the file "3-session" and starts with the byte 3. The test takes that
    // byte off again before it parses.
    const auto add = [&](const std::string& name, const std::string& body) {
        seeds[std::to_string(index) + "-" + name] = std::string(1, char(index)) + body;
    };
    add("session", builder()
                       .opcode(0x11).string("update")
                       .opcode(0x15).string("advice")
                       .opcode(0x16).string("wait").u8(5)
                       .opcode(0x18).u8(1)
                       .opcode(0x1D)
                       .opcode(0x1E)
                       .opcode(0x32).u8(0).string("")
                       .opcode(0x32).u8(9).string("payload")
                       .opcode(0x14).string("error")
                       .take());
    GameMessageBuilder dropped = builder();
    dropped.opcode(0x2A).u8(1);
    // This goes by the protocol version, while the next choice goes by the client version. A
    // profile holds the two separately, so one must not stand in for the other.
    if (p.protocolVersion >= 1220)
        dropped.u8(2);
    WireItem stack;
    stack.id = FakeGameTypes::Stackable;
    stack.countOrSubType = 3;
    dropped.opcode(0xCF).item(stack).string("item text");
    dropped.opcode(0xCD).u16(1).u16(FakeGameTypes::Plain);
    // The last field is eight bytes wide from 1281 on and four before.
    if (p.clientVersion >= 1281)
        dropped.u64(99);
    else
        dropped.u32(99);
    add("dropped", dropped
                       .opcode(0x19).u8(1).u8(2)
                       .opcode(0x5E).u8(1).u8(0).u32(1).u32(2).u8(3)
                       .opcode(0x63).u32(3).raw("abc")
                       .opcode(0x98).u32(1).u8(2)
                       .opcode(0xA9).u8(1).u8(2).string("text")
                       .opcode(0xBA).u16(1).u16(2).u8(3).u8(1).zeros(10)
                       .opcode(0xBD).u16(1).u32(1).u64(2)
                       .opcode(0xC3).u32(1).u8(1).u8(2).u8(3)
                       .opcode(0xC6).u32(1).zeros(7).u32(2).u16(1).u32(3)
                       .opcode(0xCC).u8(2).u32(1).u8(2).string("x")
                       .opcode(0xED).u8(1).string("y")
                       .opcode(0xF5).u16(1).u16(1).u8(2).u16(3)
                       .take());
    // Nothing in this chain depends on a version or a feature, so every generation gets the same
    // fields.
    add("dropped-readers", builder()
                               .opcode(0x2B).u32(1).u32(2).u8(3).u8(1).u32(4).u8(5).u64(1).u64(2).u64(3).u64(4).u8(1)
                               .u8(1).u32(9).string("name")
                               .opcode(0x61).zeros(36)
                               .opcode(0xBB).u8(0).u8(2).u16(1).u16(5).u8(6).u32(7)
                               .opcode(0xC7).u16(2).u32(1).u8(2).u8(0).string("s").u8(1).u8(0).u32(1).u64(2).u64(3)
                               .u32(1).u8(2).u8(4).string("t").u32(5).u8(0).u32(6)
                               .opcode(0xE2).u8(1).u32(2).u8(3).u8(1).string("z").u8(1).u16(4).u16(5)
                               .opcode(0xE4).u8(1).u8(1).u8(1).u8(1).u16(1).string("a").u32(2).u8(2).u8(2).u8(1)
                               .u16(1).string("b").u8(1).u8(3).u16(2).u8(1).string("c").u8(1).u8(0)
                               .opcode(0xE5).u8(1).u32(1).u8(2).string("d").u16(3)
                               .take());
    // This seed has no closing message. Parsing stops at 0xFF, whose opcode is read and whose one
    // byte of content is left over, and the test expects that single unread byte of names ending
    // in "failure".
    add("failure", builder().opcode(0x1E).opcode(0xFF).u8(1).take());
    add("feature-windows", featureWindowMessages(builder()));

    // The login into a map with a creature, then the map's own messages and
    // the notices.
    WireCreature wolf;
    // The messages of this seed and of the "world" seed name the creature by this id, so both must
    // first describe the map on which it stands.
    wolf.id = 0x40000010;
    wolf.name = "wolf";
    wolf.outfit.lookType = 2;
    WireItem ground, plain;
    ground.id = FakeGameTypes::Ground;
    plain.id = FakeGameTypes::Plain;
    // The builder asks this for each position it describes, and nullopt means no tile. Only floor
    // 7 has tiles, each with ground, and the wolf stands on the ground of (101, 100, 7), so it has
    // stack place 1.
    const WireWorld world = [&](const WirePosition& at) -> std::optional<WireTile> {
        if (at.z != 7)
            return std::nullopt;
        WireTile tile{{}, {ground}};
        if (at == WirePosition{101, 100, 7})
            tile.things.push_back(wolf);
        return tile;
    };
    const bool movePosition = p.has(31);
    GameMessageBuilder map = builder();
    map.loginSuccess(0x10000001).enterGame().mapDescription({100, 100, 7}, world);
    // 0xFFFF where an x coordinate would stand makes the next four bytes a creature id. The other
    // form, a position and a stack place, is used for the rat in a later seed.
    map.opcode(0x6D).u16(0xFFFF).u32(wolf.id).position({102, 100, 7});
    // The next four messages work on one tile and need this order: it is set to bare ground, gets
    // an item, has the item at place 1 changed, and loses it again. The ground keeps place 0
    // throughout.
    map.opcode(0x69).position({100, 101, 7}).tile(WireTile{{}, {ground}}, 0);
    map.opcode(0x6A).position({100, 101, 7});
    // From 841 on, adding a thing also names its stack place, here 1, just above the ground.
    if (p.clientVersion >= 841)
        map.u8(1);
    map.item(plain);
    map.opcode(0x6B).u16(100).u16(101).u8(7).u8(1).item(plain);
    map.opcode(0x6C).u16(100).u16(101).u8(7).u8(1);
    map.opcode(0x65);
    // With feature 31 the message names the centre from before the step.
    if (movePosition)
        map.position({100, 100, 7});
    // The step leads to the centre (100, 99, 7). The new row therefore starts at x = 100 - 8 = 92
    // and y = 99 - 6 = 93 and is 18 wide and 1 high. The floors go from 7 up to 0, shifted by 7 -
    // floor: 0 on floor 7 and 7 on floor 0. No world is given, so the row has no tiles.
    map.area(92, 93, {7, 6, 5, 4, 3, 2, 1, 0}, 18, 1, [](int floor) { return 7 - floor; }, nullptr);
    // Down from the centre (100, 99, 7), then up again from (99, 98, 8).
    map.opcode(0xBF);
    // A change of floor also shifts the centre by one in x and y. Going down from (100, 99, 7)
    // ends at (99, 98, 8), which is why the way up below names that position.
    if (movePosition)
        map.position({100, 99, 7});
    // (the default underground floor is 2: one new floor, two below, at a
    // fixed offset)
    map.area(92, 93, {10}, 18, 14, [](int) { return -3; }, nullptr);
    map.opcode(0xBE);
    if (movePosition)
        map.position({99, 98, 8});
    // The corner follows from the centre (99, 98, 8): 99 - 8 = 91 and 98 - 6 = 92. Only floors 5
    // to 0 are described, shifted by 8 - floor, so by 3 on floor 5 and by 8 on floor 0.
    map.area(91, 92, {5, 4, 3, 2, 1, 0}, 18, 14, [](int floor) { return 8 - floor; }, nullptr);
    // The length depends on the version alone and is not announced: 20 bytes from 850, 23 from 840
    // to 849, 32 before.
    map.opcode(0x0B).zeros(p.clientVersion >= 850 ? 20 : p.clientVersion >= 840 ? 23 : 32);
    map.opcode(0x87).u8(2).u32(wolf.id).u32(5);
    map.opcode(0x94).u32(wolf.id).u16(3);
    map.opcode(0xB7).zeros(7);
    // From 1281 on this layout must not be sent: the effects tests show 0x86 at 1310 and 1316 with
    // quite other fields.
    if (p.clientVersion < 1281)
        map.opcode(0x86).u32(wolf.id).u8(4);
    map.opcode(0x28);
    // Three bytes may follow 0x28, each on its own condition, and their order is fixed. A
    // generation to which none applies sends the bare opcode.
    if (p.has(70))
        map.u8(0);
    if (p.has(4))
        map.u8(50);
    if (p.clientVersion >= 1281)
        map.u8(0);
    add("login-map", map.opcode(0x14).string("end").take());

    // The world's changes to the creature of the map seed and to the
    // player, effects, decorations, talk and texts.
    buildMessageModesMap(p.protocolVersion);
    WireOutfit look;
    look.lookType = 3;
    GameMessageBuilder changes = builder();
    // Each seed is parsed by a new protocol with the game reset, so the login and the map come
    // again here. Without them the wolf would be unknown to the messages below.
    changes.loginSuccess(0x10000001).enterGame().mapDescription({100, 100, 7}, world);
    changes.opcode(0x8B).u32(wolf.id).u8(14).u8(1).u8(1).u8(2).u16(3);
    changes.opcode(0x8C).u32(wolf.id).u8(40);
    changes.opcode(0x8D).u32(wolf.id).u8(3).u8(200);
    changes.opcode(0x8E).u32(wolf.id).outfit(look);
    changes.opcode(0x8F).u32(wolf.id);
    // From 1059 on a further u16 stands before the 250, not after it.
    if (p.clientVersion >= 1059)
        changes.u16(100);
    changes.u16(250);
    for (const uint8_t opcode : {0x90, 0x91, 0x92, 0x95})
        changes.opcode(opcode).u32(wolf.id).u8(2);
    changes.opcode(0x93).u32(wolf.id);
    if (p.clientVersion >= 1076)
        changes.u8(0);
    changes.u8(7);
    // The aware range sent here, 18 by 14, is the size the map areas above are written with, so
    // the map keeps its shape. The last message is a list of one pair, 126 and 1.
    changes.opcode(0x82).u8(40).u8(12).opcode(0x33).u8(18).u8(14).opcode(0x43).u16(1).u8(126).u8(1);
    changes.opcode(0x83).position({100, 100, 7});
    // From 1203 on the message is a list of typed records: effect 2 (type 3), missile 1 flying two
    // east and one south (type 4), the fieldless type 9, and the 0 that ends it. Before that it
    // holds one effect id and no end mark.
    if (p.protocolVersion >= 1203)
        changes.u8(3).u8(2).u8(4).u8(1).u8(2).u8(1).u8(9).u8(0);
    else
        changes.u8(2);
    changes.opcode(0x34).u32(wolf.id).u16(1).opcode(0x36).u32(wolf.id).string("").opcode(0x38).u32(wolf.id).u8(1);
    changes.opcode(0x37).string("").opcode(0xA3);
    if (p.has(32))
        changes.u32(0);
    changes.talk("wolf", 1, 1, {101, 100, 7}, "grr");
    // The translation reads the mode table built above for this protocol version. 255 stands for a
    // mode the version does not have; then the message takes the form of a plain text in mode 17.
    const uint8_t numbers = translateMessageModeToServer(21);
    changes.opcode(0xB4);
    if (numbers != 255)
        changes.u8(numbers).position({100, 100, 7}).u32(0).u8(1).u32(30).u8(2).string("hit");
    else
        changes.u8(translateMessageModeToServer(17)).string("text");
    // The mode table is shared by the whole program, so it is set back once the last translated
    // message is written. Moving this up would change the bytes of the talk or text message.
    buildMessageModesMap(0);
    add("world", changes.opcode(0x14).string("end").take());
    add("prey-market-highscores", preyMarketHighscoreMessages(p));
    // The local player's part of a login's burst, each field as wide as the
    // generation makes it: its readers are among the longest.
    add("player", builder().playerStats().playerSkills().playerProfile().playerStates().opcode(0x14).string("end")
                      .take());
    return seeds;
}

// The containers, trade, notices, store, windows, outfit window and VIP
// messages of one generation.
std::map<std::string, std::string> windowSeedsOf(size_t index, const GameWireProfile& p)
{
    const auto builder = [&p] { return GameMessageBuilder(p, FakeGameTypes::wireTypes()); };
    std::map<std::string, std::string> seeds;
    // Unlike the add of the function before, this one takes the builder and closes each seed with
    // the 0x14 message itself, so the bodies below must not bring their own.
    const auto add = [&](const std::string& name, GameMessageBuilder& body) {
        seeds[std::to_string(index) + "-" + name] = std::string(1, char(index)) + body.opcode(0x14).string("end").take();
    };
    const int v = p.clientVersion;
    const bool paged = p.has(40);
    WireItem bag, plain, stack;
    bag.id = FakeGameTypes::Container;
    plain.id = FakeGameTypes::Plain;
    stack.id = FakeGameTypes::Stackable;
    stack.countOrSubType = 5;

    GameMessageBuilder containers = builder();
    containers.opcode(0x6E).u8(1).item(bag).string("bag").u8(8).u8(0);
    if (v >= 1281)
        containers.u8(0);
    // The u16 of 2 agrees with the two items written below; a change to the item list has to
    // change both counts.
    if (paged)
        containers.u8(1).u8(0).u16(2).u16(0);
    containers.u8(2).item(plain).item(stack);
    if (p.has(113))
        containers.u8(0).u8(1).u8(1).string("x");
    if (v >= 1340)
        containers.u8(0).u8(0);
    containers.opcode(0x70).u8(1);
    if (paged)
        containers.u16(0);
    containers.item(plain).opcode(0x71).u8(1);
    // A slot takes two bytes with paging and one without. The 0x70 message above names a slot only
    // with paging.
    if (paged)
        containers.u16(1);
    else
        containers.u8(1);
    containers.item(stack).opcode(0x72).u8(1);
    // With paging a second u16 follows the slot. It is zero here, and no item comes after it.
    if (paged)
        containers.u16(0).u16(0);
    else
        containers.u8(0);
    // The second of these names container 2, which this seed never opened.
    containers.opcode(0x6F).u8(1).opcode(0x6F).u8(2);
    containers.opcode(0x73).u16(1).u32(5).u8(1).u32(10).u8(0).u8(1);
    add("containers", containers);

    GameMessageBuilder trade = builder();
    trade.opcode(0x7A);
    if (p.has(5))
        trade.string("trader");
    if (v >= 1281)
        trade.u16(1).string("gold");
    // The number of goods is one byte before 900 and two from then on. In the 0x7B message below
    // the same change comes only at 1334.
    if (v < 900)
        trade.u8(1);
    else
        trade.u16(1);
    trade.u16(FakeGameTypes::Stackable).u8(3).string("coins").u32(1).u32(2).u32(3);
    trade.opcode(0x7B);
    // The amount is four bytes before 973, eight from 973 to 1280, and missing from 1281 on.
    if (v < 973)
        trade.u32(100);
    else if (v < 1281)
        trade.u64(100);
    if (v < 1334)
        trade.u8(1);
    else
        trade.u16(1);
    trade.u16(FakeGameTypes::Plain);
    if (p.has(39))
        trade.u16(2);
    else
        trade.u8(2);
    trade.opcode(0x7D).string("me").u8(1).item(plain).opcode(0x7E).string("you").u8(0);
    trade.opcode(0x76).u8(0).u8(0).u32(0).u8(0).string("").item(stack).u8(0).u8(1).string("Weight").string("1 oz");
    add("trade", trade);

    GameMessageBuilder notices = builder();
    notices.opcode(0x7C).opcode(0x7F).opcode(0x89).opcode(0xEC).opcode(0xAE).u16(3).opcode(0xAF);
    if (v >= 1200)
        notices.u64(1).u64(2);
    else
        notices.string("removed");
    notices.opcode(0xB0).string("cancelled");
    if (v < 1310)
        notices.opcode(0xB1);
    notices.opcode(0xB3).u16(4).opcode(0xDC).u8(5).opcode(0xE0).u8(1).string("error").opcode(0xE6);
    if (p.has(97))
        notices.u32(1);
    else
        notices.u8(1).u16(2);
    notices.opcode(0xE7).u8(1).u16(60).opcode(0xE9).u32(1000);
    if (p.protocolVersion >= 1230)
        notices.u8(1).u8(2).u32(3).u32(4).u8(5).u8(6);
    notices.opcode(0xF2);
    // From 1291 on the single byte grows to three bytes and three u32, and feature 92, which is
    // looked at only in that form, adds a fourth.
    if (v < 1291) {
        notices.u8(1);
    } else {
        notices.u8(1).u8(0).u8(0).u32(10).u32(20).u32(30);
        if (p.has(92))
            notices.u32(40);
    }
    notices.opcode(0xFB);
    // 1100 itself still has the extra byte.
    if (v <= 1100)
        notices.u8(0);
    notices.u16(3);
    // Three categories, as the count above says: one without a parent, one below it, and one whose
    // parent "None" is not in the list. The parent comes last in each record, after the fields
    // that depend on version and feature.
    for (const auto& [name, parent] : {std::pair{"Top", ""}, {"Child", "Top"}, {"Orphan", "None"}}) {
        notices.string(name);
        if (v < 1291)
            notices.string("description");
        if (p.has(74))
            notices.u8(1);
        notices.u8(1).string("icon.png").string(parent);
    }
    if (v >= 1332)
        notices.u8(0).u8(0);
    add("notices", notices);

    GameMessageBuilder store = builder();
    store.opcode(0xDF).u8(1).u32(1).u32(2);
    if (v >= 1281) {
        store.u32(3);
        if (p.has(92))
            store.u32(4);
    }
    store.opcode(0xFE).u8(0).string("bought");
    if (v < 1291)
        store.u32(5).u32(6);
    store.opcode(0xFD);
    if (v > 1096)
        store.u32(0).u32(1);
    else
        store.u16(0).u8(1);
    store.u8(1);
    if (v >= 1291)
        store.u32(0).u32(1).u8(2).u32(0xFFFFFFFFu).u8(1).string("entry").u8(0);
    else
        store.u32(1).u8(2).u32(3).string("entry");
    // The page has two forms, split at 1291: the old one is a list of offers with sub-offers,
    // while the new one begins with a header and then depends on the page's name.
    if (v < 1291) {
        store.opcode(0xFC).string("Outfits").u16(1).u32(1).string("offer").string("text").u32(250).u8(2);
        // The two extra u32 belong to the offer state of 2 written just before, and need both the
        // feature and version 1097. The reason further down needs the feature alone.
        if (p.has(74) && v >= 1097)
            store.u32(7).u32(300);
        store.u8(1);
        if (p.has(74))
            store.string("reason");
        store.u8(1).string("icon.png").u16(1).string("sub").string("text").u8(0).string("offer");
    } else {
        // Both new pages start with this. The list of reasons is in the header only from 1310 on,
        // while the offers already change from a text to a u16 at 1300, so the two limits must
        // stay apart.
        const auto header = [&](const char* name, uint16_t offers) {
            store.opcode(0xFC).string(name).u32(0).u8(0).u8(1).string("filter").string("");
            if (v >= 1310)
                store.u16(1).string("reason");
            store.u16(offers);
        };
        // The name chooses the form the reader takes: "Home" has offers of its own shape and ends
        // with banners, and any other name, such as "Search" below, has offers with product lists.
        header("Home", 1);
        store.string("home offer").u8(0).u32(1).u16(0).u32(250).u8(0).u8(1).u8(0);
        if (v < 1300)
            store.string("disabled");
        else
            store.u16(0);
        store.u8(0).u8(2).u16(1).u8(1).u8(2).u8(3).u8(4);
        store.u8(0).u16(0).u16(0).u32(0).u8(0).u16(0);
        store.u8(1).string("banner.png").u8(0).u32(1).u8(0).u8(0).u8(5);
        header("Search", 1);
        store.string("offer").u8(1).u32(1).u16(1).u32(250).u8(0).u8(1).u8(2);
        if (v >= 1300)
            store.u16(1).u16(2);
        else
            store.string("a").string("b");
        store.u8(2).u32(3).u32(300);
        store.u8(4).u8(1).u16(1).u16(2).u8(1).u8(2).u8(3).u8(4).u8(0);
        // The limit lies above 1310, so 1310 still sends a text here although its header has the
        // list of reasons.
        if (v > 1310)
            store.u16(1);
        else
            store.string("collection");
        store.u16(0).u32(0).u8(1).u16(1).string("product").u8(0).u16(0);
        store.u8(1);
    }
    add("store", store);

    WireOutfit look;
    look.lookType = 3;
    GameMessageBuilder windows = builder();
    windows.opcode(0x96).u32(1);
    // The new form holds a whole item, the old one only its id. Either the version or feature 101
    // is enough for the new one.
    if (v >= 1010 || p.has(101))
        windows.item(plain);
    else
        windows.u16(FakeGameTypes::Plain);
    windows.u16(100).string("text").string("writer");
    if (v > 1280)
        windows.u8(0);
    if (p.has(51))
        windows.string("date");
    windows.opcode(0x97).u8(1).u32(2).string("list");
    windows.opcode(0xD1).string("report").outfit(look, false).u8(1).item(plain);
    windows.opcode(0xDD).position({100, 100, 7}).u8(1).string("flag");
    if (p.has(38))
        windows.u8(0);
    windows.opcode(0xF0).u16(1).u16(1).string("quest").u8(1);
    windows.opcode(0xF1).u16(1).u8(1);
    if (v >= 1200)
        windows.u16(2);
    windows.string("mission").string("text");
    windows.opcode(0xF4).u8(1).u16(FakeGameTypes::Stackable);
    if (p.has(104))
        windows.u16(3);
    else
        windows.u8(3);
    windows.string("info");
    windows.opcode(0xFA).u32(1).string("title").string("message").u8(1).string("ok").u8(1).u8(1).string("choice")
        .u8(2).u8(1).u8(1).u8(1);
    windows.opcode(0xC8).outfit(look);
    if (v >= 1281)
        windows.u8(0).u8(0).u8(0).u8(0).u16(0);
    // Feature 49 goes before 42: with both, the named list is written. Without 49 there are just
    // two numbers, two bytes wide with 42 and one byte wide without. In the named list the count
    // grows from one byte to two at 1281.
    if (p.has(49)) {
        if (v >= 1281)
            windows.u16(1);
        else
            windows.u8(1);
        windows.u16(3).string("outfit").u8(0);
        if (v >= 1281)
            windows.u8(1).u32(0);
    } else if (p.has(42)) {
        windows.u16(1).u16(3);
    } else {
        windows.u8(1).u8(3);
    }
    if (p.has(12)) {
        if (v >= 1281)
            windows.u16(1);
        else
            windows.u8(1);
        windows.u16(1).string("mount");
        if (v >= 1281)
            windows.u8(0);
    }
    if (p.has(123))
        windows.u16(1).u16(1).string("familiar").u8(0);
    if (v >= 1281)
        windows.u8(0).u8(0).u8(0);
    if (p.has(118))
        windows.u8(1).u16(1).string("wings").u8(0).u8(0).u8(1).u16(2).string("shader");
    windows.opcode(0xD2).u32(7).string("friend");
    if (p.has(52))
        windows.string("note").u32(1).u8(1);
    windows.u8(1);
    if (p.has(96))
        windows.u8(1).u8(2);
    windows.opcode(0xD4);
    // With feature 96 the opcode carries a list of groups. Without it, it carries an id, here the
    // 7 of the friend added just above.
    if (p.has(96))
        windows.u8(1).u8(2).string("group").u8(1).u8(0);
    else
        windows.u32(7);
    add("windows", windows);
    return seeds;
}

// What a hostile server sends to freeze or flood the client: positions on
// floors the map does not have (refused, the rest of the message dropped:
// their names end in "refused"), many creatures it never asks the client to
// forget, and a burst of effects, missiles and texts. The fuzz target then
// rebuilds a map view, where a floor that wrapped its counter never ended.
std::map<std::string, std::string> hostileSeedsOf(size_t index, const GameWireProfile& p)
{
    const auto builder = [&p] { return GameMessageBuilder(p, FakeGameTypes::wireTypes()); };
    std::map<std::string, std::string> seeds;
    const auto add = [&](const std::string& name, GameMessageBuilder& body) {
        seeds[std::to_string(index) + "-" + name] = std::string(1, char(index)) + body.opcode(0x14).string("end").take();
    };
    const bool movePosition = p.has(31);
    const auto ground = [](const WirePosition& at) -> std::optional<WireTile> {
        // Two of three columns have no tile, so the map description mixes tiles with gaps.
        if (at.x % 3 != 0)
            return std::nullopt;
        WireItem item;
        item.id = FakeGameTypes::Ground;
        return WireTile{std::nullopt, {item}};
    };

    GameMessageBuilder high = builder();
    // The tile update is well formed and names a floor that exists. It stands behind the refused
    // description so that there is something to leave unread, which the test checks with unread >
    // 0.
    high.mapDescription({100, 100, 255}, ground).opcode(0x69).position({100, 100, 7}).tile(WireTile{}, 0);
    add("floor-255-map-then-update-refused", high);
    // A floor change starts from the centre without feature 31: a map on
    // the floor first puts it there.
    const auto change = [&](const char* name, int from, uint8_t opcode) {
        // The map is described on the floor itself, 0 for the way up and 15 for the way down, so
        // the change would lead off the map in either case.
        GameMessageBuilder out = builder();
        out.mapDescription({100, 100, from}, ground).opcode(opcode);
        if (movePosition)
            out.position({100, 100, from});
        add(name, out);
    };
    change("floor-change-up-at-0-refused", 0, 0xBE);
    change("floor-change-down-at-15-refused", 15, 0xBF);
    // With it the change names its floor: one below the highest, and the
    // one that wrapped the view's counter.
    for (const int floor : {16, 254}) {
        // Without feature 31 the message has no room for a floor, so those generations have no
        // seeds of these names and their part of the corpus is smaller.
        if (movePosition) {
            GameMessageBuilder out = builder();
            out.mapDescription({100, 100, 7}, ground).opcode(0xBF).position({100, 100, floor});
            add("floor-change-down-at-" + std::to_string(floor) + "-refused", out);
        }
    }

    GameMessageBuilder creatures = builder();
    creatures.mapDescription({100, 100, 7}, ground);
    for (uint32_t i = 0; i < 40; ++i) {
        WireCreature creature;
        // Marked as unknown, each creature is sent in full, with name and outfit, under an id not
        // used before in this seed.
        creature.marker = WireCreature::Unknown;
        creature.id = 0x40000000 + i;
        creature.name = "Rat";
        creature.outfit.lookType = 1;
        // The creatures fill rows of eleven, so no two share a tile: number 0 stands at (95, 96,
        // 7), number 39 at x = 95 + 6 = 101 and y = 96 + 3 = 99.
        creatures.opcode(0x6A).position({int(95 + i % 11), int(96 + i / 11), 7});
        if (p.clientVersion >= 841)
            creatures.u8(255);
        creatures.creature(creature);
    }
    add("creatures-never-forgotten", creatures);

    GameMessageBuilder effects = builder();
    effects.mapDescription({100, 100, 7}, ground);
    for (int i = 0; i < 30; ++i) {
        const WirePosition at{95 + i % 11, 96 + i / 11, 7};
        effects.opcode(0x83).position(at);
        if (p.protocolVersion >= 1203) {
            effects.u8(3);
            p.has(105) ? effects.u16(1) : effects.u8(1);
            effects.u8(4);
            p.has(105) ? effects.u16(1) : effects.u8(1);
            effects.u8(2).u8(0xFF); // two east, one north
            effects.u8(0);
        } else {
            p.has(16) ? effects.u16(1) : effects.u8(1);
        }
        // Missiles have this message of their own only without feature 95. The start is never the
        // target, since the rows end at y = 96 + 29 / 11 = 98, so each one has a way to fly.
        if (!p.has(95)) {
            effects.opcode(0x85).position(at).position({100, 100, 7});
            p.has(77) ? effects.u16(1) : effects.u8(1);
        }
        if (p.clientVersion < 1320)
            effects.opcode(0x84).position(at).u8(uint8_t(i)).string(std::to_string(i * 7));
    }
    add("effects-missiles-texts", effects);
    return seeds;
}

// What a hostile server floods the client with to grow its memory or its
// log: an aware range of 255 by 255 and a map description of it (whether
// the client takes the range or bounds it, the names end in "bounded"),
// state changes of VIP entries it never added, the player teleported
// again and again far across the minimap, features the set does not have,
// the health of creatures it never showed, pings the client never sent,
// effects of ids no type has, and texts full of control characters.
std::map<std::string, std::string> floodSeedsOf(size_t index, const GameWireProfile& p)
{
    const auto builder = [&p] { return GameMessageBuilder(p, FakeGameTypes::wireTypes()); };
    std::map<std::string, std::string> seeds;
    const auto add = [&](const std::string& name, GameMessageBuilder& body) {
        seeds[std::to_string(index) + "-" + name] = std::string(1, char(index)) + body.opcode(0x14).string("end").take();
    };
    const auto groundNear = [](const WirePosition& centre) -> WireWorld {
        return [centre](const WirePosition& at) -> std::optional<WireTile> {
            // The tiles lie on the centre's floor, at most four away and in even columns. Around x
            // = 100 these are the columns 96 to 104 in steps of two, nine tiles each, 45 in all.
            // The centre is captured by copy because the returned function outlives the argument.
            if (at.z != centre.z || at.x % 2 != 0 || std::abs(at.x - centre.x) > 4 || std::abs(at.y - centre.y) > 4)
                return std::nullopt;
            WireItem item;
            item.id = FakeGameTypes::Ground;
            return WireTile{std::nullopt, {item}};
        };
    };

    // Only in the first generation's set, and on the deepest floor (three
    // floors described, not eight): read whole, a description of so wide
    // an area takes seconds under the fuzzers' sanitizer, and a mutated
    // first byte carries it to the other generations anyway.
    if (index == 0) {
        // 127 on each side and the centre make 127 + 1 + 127 = 255, the range the message
        // announces. The builder needs the same layout, or its description would not cover the
        // area the message promised.
        GameAreaLayout wide;
        wide.left = wide.top = wide.right = wide.bottom = 127;
        GameMessageBuilder range(p, FakeGameTypes::wireTypes(), wide);
        range.opcode(0x33).u8(255).u8(255).mapDescription({1000, 1000, 15}, groundNear({1000, 1000, 15}));
        add("aware-range-255-then-map-bounded", range);
    }

    GameMessageBuilder vips = builder();
    // The ids lie 7919 apart, so none of the 40 repeats. With feature 35 a state byte follows,
    // which runs through 0, 1 and 2.
    for (uint32_t i = 0; i < 40; ++i) {
        vips.opcode(0xD3).u32(0x10000000 + i * 7919);
        if (p.has(35))
            vips.u8(uint8_t(i % 3));
    }
    add("vip-states-of-unknown-ids", vips);

    GameMessageBuilder teleports = builder();
    // Twelve places in a grid of four by three, 300 apart: x from 200 to 1100, y from 200 to 800.
    // Each has a little ground around it.
    for (int i = 0; i < 12; ++i) {
        const WirePosition at{200 + 300 * (i % 4), 200 + 300 * (i / 4), 7};
        teleports.mapDescription(at, groundNear(at));
    }
    add("teleports-across-the-minimap", teleports);

    GameMessageBuilder features = builder();
    // The count must equal the number of pairs below. They run from 126 to 126 + 129 = 255, so the
    // byte does not wrap round to low numbers.
    features.opcode(0x43).u16(130);
    for (int i = 0; i < 130; ++i)
        features.u8(uint8_t(126 + i)).u8(1);
    add("features-out-of-range", features);

    GameMessageBuilder health = builder();
    // No map and no creature comes before this, so none of the ids is known to the client.
    for (uint32_t i = 0; i < 40; ++i)
        health.opcode(0x8C).u32(0x40001000 + i).u8(50);
    add("health-of-unknown-creatures", health);

    GameMessageBuilder pings = builder();
    // Feature 24 decides which of the two ping opcodes is sent: 0x1E with it, 0x1D without.
    for (int i = 0; i < 40; ++i)
        pings.opcode(p.has(24) ? 0x1E : 0x1D);
    add("pings-never-asked", pings);

    GameMessageBuilder effects = builder();
    effects.mapDescription({100, 100, 7}, groundNear({100, 100, 7}));
    // The ids count down from the highest the field holds: 255 to 226 in one byte, 65535 to 65506
    // in two.
    for (int i = 0; i < 30; ++i) {
        effects.opcode(0x83).position({100, 100, 7});
        if (p.protocolVersion >= 1203) {
            effects.u8(3);
            p.has(16) ? effects.u16(uint16_t(0xFFFF - i)) : effects.u8(uint8_t(0xFF - i));
            effects.u8(0);
        } else {
            p.has(16) ? effects.u16(uint16_t(0xFFFF - i)) : effects.u8(uint8_t(0xFF - i));
        }
    }
    add("effects-of-unknown-ids", effects);

    GameMessageBuilder texts = builder();
    // The zero is added as a single character, since a std::string made from a literal would end
    // at it. The text after it shows whether the whole string is carried.
    const std::string control = std::string("\x01\x07\x1b[31mred\x1b[0m\r\n\x08\x7f") + '\0' + "end";
    // The mode table has to be that of this version while the texts and the talk are written, and
    // is put back afterwards, as in the "world" seed.
    buildMessageModesMap(p.protocolVersion);
    for (int i = 0; i < 10; ++i)
        texts.opcode(0xB4).u8(translateMessageModeToServer(17)).string(control);
    texts.talk("wolf", 1, 1, {101, 100, 7}, control);
    buildMessageModesMap(0);
    add("texts-with-control-characters", texts);
    return seeds;
}

// Messages that once went wrong: a creature moved, taken off the map and
// back, which the client must find by the tile it stands on; texts and marks
// in colours the palette lacks; and, before the store's home page had a form
// of its own, a page named "Home" of ordinary offers.
std::map<std::string, std::string> mendedSeedsOf(size_t index, const GameWireProfile& p)
{
    std::map<std::string, std::string> seeds;
    const auto add = [&](const std::string& name, GameMessageBuilder& body) {
        seeds[std::to_string(index) + "-" + name] = std::string(1, char(index)) + body.opcode(0x14).string("end").take();
    };
    const auto ground = [](const WirePosition&) -> std::optional<WireTile> {
        WireItem item;
        item.id = FakeGameTypes::Ground;
        return WireTile{std::nullopt, {item}};
    };
    const auto stackPos = [&p](GameMessageBuilder& out, uint8_t at) {
        if (p.clientVersion >= 841)
            out.u8(at);
    };
    constexpr uint32_t RatId = 0x40000100;

    GameMessageBuilder out(p, FakeGameTypes::wireTypes());
    out.mapDescription({100, 100, 7}, ground);
    WireCreature rat;
    // The order of the two creature records matters: this one tells the client everything, and the
    // one marked as known below sends little more than the id and relies on the client having kept
    // the rest.
    rat.marker = WireCreature::Unknown;
    rat.id = RatId;
    rat.name = "Rat";
    rat.outfit.lookType = 1;
    out.opcode(0x6A).position({101, 100, 7});
    stackPos(out, 255);
    out.creature(rat);
    // Here the creature is named by position and stack place: the ground is 0 and the rat above it
    // 1.
    out.opcode(0x6D).position({101, 100, 7}).u8(1).position({102, 100, 7});
    out.opcode(0x93).u32(RatId);
    if (p.clientVersion >= 1076)
        out.u8(1);
    // 216 is the first colour past the palette: the effects tests find a colour of its own for 215
    // and white for 216.
    out.u8(216);
    // The rat is taken off by its id, without a position, so the client has to know by itself that
    // the move left it at (102, 100, 7).
    out.opcode(0x6C).u16(0xFFFF).u32(RatId);
    WireCreature known;
    known.marker = WireCreature::Known;
    known.id = RatId;
    out.opcode(0x6A).position({101, 100, 7});
    stackPos(out, 255);
    out.creature(known);
    if (p.clientVersion < 1320)
        for (const uint8_t colour : {0, 215, 216, 255})
            out.opcode(0x84).position({101, 100, 7}).u8(colour).string("9");
    add("moved-gone-back-and-off-palette", out);

    if (p.clientVersion < 1291) {
        GameMessageBuilder home(p, FakeGameTypes::wireTypes());
        // The two bytes after the price are 0, where the "store" seed has 2 and 1 and so needs the
        // extra fields of feature 74. That is why this page has no case for the feature.
        home.opcode(0xFC).string("Home").u16(1).u32(1).string("offer").string("text").u32(250).u8(0).u8(0);
        home.u8(0).u16(0);
        add("old-home-page", home);
    }
    return seeds;
}

// Joins the seeds of all generations into the corpus of the game-message target. merge leaves out
// an entry whose key is already there, so names must differ between the five functions as well as
// within them. The index is a place in protocolSeedGenerations, so reordering that list renames
// the files and changes their first bytes.
std::map<std::string, std::string> allSeeds()
{
    std::map<std::string, std::string> seeds;
    const auto& generations = protocolSeedGenerations();
    for (size_t i = 0; i < generations.size(); ++i) {
        seeds.merge(seedsOf(i, generations[i].profile));
        seeds.merge(windowSeedsOf(i, generations[i].profile));
        seeds.merge(hostileSeedsOf(i, generations[i].profile));
        seeds.merge(floodSeedsOf(i, generations[i].profile));
        seeds.merge(mendedSeedsOf(i, generations[i].profile));
    }
    return seeds;
}

// The cyclopedia target's first byte: the generation in its low four bits
// and top two, the special skills between (0x10 feature 76, 0x20 109).
uint8_t cyclopediaPick(size_t generation, int flags)
{
    // Generation 18 is 0x12: its low four bits give 0x02, and its bit 0x10 moves up to 0x40. With
    // flags 0x30 the byte is 0x72. There is room for generations 0 to 63, and flags must stay
    // within 0x30.
    return uint8_t((generation & 0x0F) | ((generation & 0x30) << 2) | size_t(flags));
}
// Undoes cyclopediaPick and ignores the two skill bits: 0x72 gives 0x02 and 0x40 >> 2 = 0x10, so
// 18 again.
size_t cyclopediaGeneration(uint8_t pick) { return size_t(pick & 0x0F) | size_t((pick & 0xC0) >> 2); }

// The seeds of the cyclopedia page reader's target: each page alone, the
// first byte picking the generation and the special skills as the target
// does; the combat page also with feature 76 alone.
std::map<std::string, std::string> cyclopediaSeeds()
{
    std::map<std::string, std::string> seeds;
    const auto& generations = protocolSeedGenerations();
    for (size_t i = 0; i < generations.size(); ++i) {
        // The flags appear in the names as decimal numbers, so a page with both features is called
        // like "0-48-base" and the one with 76 alone "0-16-combat".
        for (const int flags : {0x30, 0x10}) {
            GameWireProfile p = generations[i].profile;
            p.with(flags == 0x30 ? std::initializer_list<int>{76, 109} : std::initializer_list<int>{76});
            // The special skills change only the length of the combat page, so for the second set
            // of flags the other pages would repeat the same content and are left out. Plain
            // counts as classified here, which adds the tier byte.
            for (const auto& [name, page] : cyclopediaPages(GameMessageBuilder(p, FakeGameTypes::wireTypes()), true))
                if (flags == 0x30 || name == "combat")
                    seeds[std::to_string(i) + "-" + std::to_string(flags) + "-" + name] =
                        std::string(1, char(cyclopediaPick(i, flags))) + page;
        }
    }
    return seeds;
}

// The store offer target's seeds: pages after their opcode, the first byte
// picking the version (1290, 1291, 1300, 1310, 1332) and, from 5 on, the
// offer state of feature 74.
constexpr uint16_t StoreSeedVersions[] = {1290, 1291, 1300, 1310, 1332};

// Picks 0 to 4 run through the versions, and 5 to 9 do so again with the state. Pick 7, for
// example, is version 7 % 5 = 2, so 1300. Only the old page writes fields for the state; from 1291
// on the two rounds differ in the first byte alone.
std::map<std::string, std::string> storeOfferSeeds()
{
    std::map<std::string, std::string> seeds;
    for (uint8_t pick = 0; pick < 10; ++pick) {
        const int v = StoreSeedVersions[pick % 5];
        const bool state = pick >= 5;
        GameMessageBuilder b(gameProfile(uint16_t(v), {}));
        const std::string prefix(1, char(pick));
        if (v < 1291) {
            b.string("Outfits").u16(1).u32(1).string("offer").string("text").u32(250).u8(2);
            if (state)
                b.u32(7).u32(300);
            b.u8(1);
            if (state)
                b.string("reason");
            b.u8(1).string("icon.png").u16(1).string("sub").string("text").u8(1).string("i").string("offer");
            // The old form has one page for each pick, while the newer versions get two, home and
            // search.
            seeds[std::to_string(pick) + "-old-page"] = prefix + b.take();
            continue;
        }
        const auto header = [&](const char* name, uint16_t offers) {
            b.string(name).u32(0).u8(0).u8(1).string("filter").string("");
            if (v >= 1310)
                b.u16(1).string("reason");
            b.u16(offers);
        };
        header("Home", 1);
        b.string("home offer").u8(0).u32(1).u16(0).u32(250).u8(0).u8(1).u8(0);
        if (v < 1300)
            b.string("disabled");
        else
            b.u16(0);
        b.u8(0).u8(2).u16(1).u8(1).u8(2).u8(3).u8(4).u8(0).u16(0).u16(0).u32(0).u8(0).u16(0);
        b.u8(1).string("banner.png").u8(0).u32(1).u8(0).u8(0).u8(5);
        seeds[std::to_string(pick) + "-home"] = prefix + b.take();

        // Five offers, one for each type, so that a single page takes the reader through all the
        // forms of the switch below.
        header("Search", 5);
        for (uint8_t type = 0; type < 5; ++type) {
            b.string("offer").u8(1).u32(1).u16(1).u32(250).u8(0).u8(1).u8(2);
            if (v >= 1300)
                b.u16(1).u16(2);
            else
                b.string("a").string("b");
            b.u8(2).u32(3).u32(300).u8(type);
            // The type byte just written decides what follows: a text, one u16, a u16 with four
            // bytes, or a byte, two u16 and four bytes. Nothing gives the length, so a new type
            // needs both a case here and a higher count in the header.
            switch (type) {
            case 0: b.string("icon.png"); break;
            case 1:
            case 3: b.u16(1); break;
            case 2: b.u16(128).u8(1).u8(2).u8(3).u8(4); break;
            case 4: b.u8(1).u16(128).u16(136).u8(1).u8(2).u8(3).u8(4); break;
            }
            b.u8(0);
            if (v > 1310)
                b.u16(1);
            else
                b.string("collection");
            b.u16(0).u32(0).u8(1).u16(1).string("product").u8(0).u16(0);
        }
        b.u8(1);
        seeds[std::to_string(pick) + "-search"] = prefix + b.take();
    }
    return seeds;
}

// Adds nothing to ProtocolTest; it gives these tests a suite name of their own.
class FuzzSeeds : public ProtocolTest
{
};

} // namespace

// Compares the corpus first and then parses each seed by itself, with the profile its first byte
// picks. The ending of a seed's name says how many bytes may be left, so a new name must not end
// in one of the special words by accident.
TEST_F(FuzzSeeds, TheCorpusHoldsTheFakeServersMessagesAndEachParsesToItsEnd)
{
    const std::map<std::string, std::string> seeds = allSeeds();
    checkSeedCorpus(seedCorpus("game_message_fuzzer"), seeds);

    InTempCwd cwd;
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        // The cast through uint8_t comes first because char may be signed, and a high byte would
        // otherwise turn into a huge index.
        useProfile(protocolSeedGenerations()[size_t(uint8_t(bytes[0]))].profile);
        const auto protocol = std::make_shared<ProtocolGame>();
        const int unread = parse(protocol, bytes.substr(1));
        // A refused message must leave something unread, "failure" leaves exactly one byte, and
        // all others none. For "bounded" nothing is expected of the count, as the client may take
        // the range or cut it down.
        if (name.ends_with("refused")) {
            EXPECT_GT(unread, 0);
        } else if (!name.ends_with("bounded")) {
            EXPECT_EQ(unread, name.ends_with("failure") ? 1 : 0);
        }
        // g_game is shared by all the seeds, so the connection and its state are ended here;
        // otherwise one seed's login would still be in force for the next.
        g_game.processDisconnect();
        g_game.resetGameStates();
    }
}

TEST_F(FuzzSeeds, TheCyclopediaCorpusHoldsEachPageAloneAndEachParsesToItsEnd)
{
    const std::map<std::string, std::string> seeds = cyclopediaSeeds();
    checkSeedCorpus(seedCorpus("cyclopedia_fuzzer"), seeds);

    // Has to come before the parsing: the item page was built with the tier byte, which is there
    // only for a classified item.
    classifyItem(FakeGameTypes::Plain);
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        const auto flags = uint8_t(bytes[0]);
        GameWireProfile p = protocolSeedGenerations()[cyclopediaGeneration(flags)].profile;
        // The features are taken from the first byte, not from the name, and must match those
        // cyclopediaSeeds wrote with, or the combat page would have another length.
        if (flags & 0x10)
            p.with({76});
        if (flags & 0x20)
            p.with({109});
        useProfile(p);
        const auto protocol = std::make_shared<ProtocolGame>();
        // The seeds hold the page without its opcode, so 0xDA is put in the place of the first
        // byte.
        EXPECT_EQ(parse(protocol, std::string(1, char(0xDA)) + bytes.substr(1)), 0);
    }
}

TEST_F(FuzzSeeds, TheStoreOfferCorpusHoldsOnePageOfEachFormAndEachParsesToItsEnd)
{
    const std::map<std::string, std::string> seeds = storeOfferSeeds();
    checkSeedCorpus(seedCorpus("store_offers_fuzzer"), seeds);
    // Both store callbacks are the same counting function, so a home page and a product page each
    // raise the Lua global by one.
    ASSERT_TRUE(run("g_game = {}\n"
                    "function g_game.onParseStoreCreateHome() pages = (pages or 0) + 1 end\n"
                    "g_game.onParseStoreCreateProducts = g_game.onParseStoreCreateHome"));
    int pages = 0;
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        const uint8_t pick = uint8_t(bytes[0]);
        // The version and feature 74 have to follow the same rule as in storeOfferSeeds, % 5 and
        // >= 5, since the old page's length depends on the feature.
        useProfile(gameProfile(StoreSeedVersions[pick % 5], pick >= 5 ? std::initializer_list<int>{74, 35}
                                                                        : std::initializer_list<int>{35}));
        const auto protocol = std::make_shared<ProtocolGame>();
        EXPECT_EQ(parse(protocol, std::string(1, char(0xFC)) + bytes.substr(1)), 0);
        ++pages;
    }
    // Unread bytes alone would not show a page that was read but never reported. Two picks have
    // one page and eight have two, so both sides should come to 18.
    EXPECT_EQ(global("pages"), std::to_string(pages));
}
