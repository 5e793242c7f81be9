#pragma once

// Fuzz seeds of the prey, market and highscores messages for one
// generation, written with the fake server's builder: the bodies after the
// opcode, for the targets that drive one parser alone, and whole messages
// with their opcodes for the game-message target. Offers and stock name the
// classified item only where `classified` says the client gives it a class.
#include <map>
#include <string>

#include "support/FakeGameTypes.h"
#include "support/GameMessageBuilder.h"

namespace protocoltest {

using testsupport::FakeGameTypes;
using testsupport::GameMessageBuilder;
using testsupport::GameWireProfile;
using testsupport::WireOutfit;

inline GameMessageBuilder& preyTrailer(GameMessageBuilder& b)
{
    if (b.profile().clientVersion >= 1150)
        return b.u32(600).u8(1);
    return b.u16(600);
}

// One body per prey state, 0 to 7, by name.
inline std::map<std::string, std::string> preyBodies(const GameWireProfile& p)
{
    const auto builder = [&p] { return GameMessageBuilder(p, FakeGameTypes::wireTypes()); };
    WireOutfit look;
    look.lookType = 3;
    look.head = 1;
    std::map<std::string, std::string> bodies;
    GameMessageBuilder b = builder();
    bodies["locked"] = preyTrailer(b.u8(0).u8(0).u8(1)).take();
    bodies["inactive"] = preyTrailer(b.u8(1).u8(1)).take();
    bodies["active"] = preyTrailer(b.u8(2).u8(2).string("wolf").outfit(look).u8(1).u16(2).u8(3).u16(4)).take();
    bodies["selection"] = preyTrailer(b.u8(0).u8(3).u8(2).string("wolf").outfit(look).string("bear").outfit(look)).take();
    bodies["change"] = preyTrailer(b.u8(1).u8(4).u8(1).u16(2).u8(3).u8(1).string("bat").outfit(look)).take();
    bodies["list"] = preyTrailer(b.u8(2).u8(5).u16(2).u16(7).u16(8)).take();
    bodies["wildcard"] = preyTrailer(b.u8(0).u8(6).u8(1).u16(2).u8(3).u16(1).u16(9)).take();
    bodies["unknown"] = b.u8(0).u8(7).take();
    return bodies;
}

// One browse body per kind of browse value the generation has.
inline std::map<std::string, std::string> marketBrowseBodies(const GameWireProfile& p, bool classified)
{
    const bool newer = p.clientVersion >= 1281;
    const uint16_t item = classified ? FakeGameTypes::Classified : FakeGameTypes::Plain;
    std::map<std::string, std::string> bodies;
    // Browse values: one item, own offers, own history.
    const uint16_t values[] = {item, uint16_t(newer ? 1 : 65535), uint16_t(newer ? 2 : 65534)};
    const char* names[] = {"item", "offers", "history"};
    for (int v = 0; v < 3; ++v) {
        GameMessageBuilder b(p, FakeGameTypes::wireTypes());
        const uint16_t r = values[v];
        if (!newer) {
            b.u16(r);
        } else if (v == 0) {
            b.u8(3).u16(r);
            if (classified)
                b.u8(1);
        } else {
            b.u8(uint8_t(r));
        }
        for (const uint32_t count : {2u, 1u}) {
            b.u32(count);
            for (uint32_t i = 0; i < count; ++i) {
                b.u32(100 + i).u16(uint16_t(i));
                if (v != 0) {
                    b.u16(item);
                    if (newer && classified)
                        b.u8(2);
                }
                b.u16(5);
                if (newer)
                    b.u64(1ull << 40);
                else
                    b.u32(900);
                if (v == 1)
                    b.u8(1);
                else if (v == 0)
                    b.string("seller");
            }
        }
        bodies[names[v]] = b.take();
    }
    return bodies;
}

// The market enter, detail and browse, the prey states and, from 1310, a
// highscores page, as one game message.
inline std::string preyMarketHighscoreMessages(const GameWireProfile& p)
{
    GameMessageBuilder b(p, FakeGameTypes::wireTypes());
    const uint16_t v = p.clientVersion;
    b.opcode(0xF6);
    if (v >= 1281) {
        b.u8(1).u16(1).u16(FakeGameTypes::Plain).u16(3);
    } else {
        if (v >= 981)
            b.u64(50);
        else
            b.u32(50);
        if (v < 950)
            b.u8(2);
        b.u8(1).u16(1).u16(FakeGameTypes::Plain).u16(3);
    }
    b.opcode(0xF8).u16(FakeGameTypes::Plain);
    const int texts = v >= 1282 ? 23 : v >= 1270 ? 22 : v >= 1100 ? 17 : 15;
    for (int i = 1; i <= texts; ++i)
        if (i != 16 || p.has(110))
            b.string(i % 3 ? "text" : "");
    b.u8(1).u32(2);
    for (int i = 0; i < 3; ++i)
        if (v >= 1281)
            b.u64(7);
        else
            b.u32(7);
    b.u8(0);
    std::string all = b.take();
    for (const auto& [name, body] : marketBrowseBodies(p, false))
        all += "\xF9" + body;
    for (const auto& [name, body] : preyBodies(p))
        all += "\xE8" + body;
    if (v >= 1310) {
        b.opcode(0xB1).u8(0).u8(0).string("a").string("b").u8(1).u8(2).u8(2).u32(0).string("x").u32(1).string("y");
        b.u32(0).u8(1).u8(1).string("c").u8(0).u16(1).u16(1).u8(1);
        b.u32(1).string("n").string("t").u8(1).string("w").u16(2).u8(0).u64(1ull << 40);
        b.u8(0).u8(0).u8(0).u32(5);
        all += b.take();
        all += "\xB1\x01";
    }
    return all;
}

} // namespace protocoltest
