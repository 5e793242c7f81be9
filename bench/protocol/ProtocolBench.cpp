// The game protocol's message parsing.
// 1. A 60 KB game message of 4,000 small messages that are read and dropped,
//    with no "onOpcode" field on the protocol, beside a plain walk over the
//    same bytes (the floor): the opcode read and each message's fields
//    skipped with plain little-endian reads.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bindings/client/ClientBindings.h"
#include "bindings/framework/FrameworkBindings.h"
#include "game/Game.h"
#include "lua/LuaInterface.h"
#include "net/InputMessage.h"
#include "protocol/ProtocolGame.h"
#include "support/GameMessageBuilder.h"

namespace {

using testsupport::GameMessageBuilder;

constexpr int DroppedMessages = 4000;

// The eight kinds cycle: 2 to 36 bytes each, 15 on average.
std::string droppedMessages()
{
    GameMessageBuilder out;
    for (int i = 0; i < DroppedMessages; ++i) {
        switch (i % 8) {
        case 0: out.opcode(0x19).u8(1).u8(2); break;
        case 1: out.opcode(0x98).u32(uint32_t(i)).u8(3); break;
        case 2: out.opcode(0x9D).u32(uint32_t(i)); break;
        case 3: out.opcode(0xA9).u8(1).u8(2).string("dropped!"); break;
        case 4: out.opcode(0xBD).u16(1).u32(uint32_t(i)).u64(uint64_t(i) << 20); break;
        case 5: out.opcode(0xF5).u16(2).u16(1).u8(2).u16(3).u16(4).u8(5).u16(6); break;
        case 6: out.opcode(0xC6).u32(1).zeros(7).u32(2).u16(2).u32(3).u32(4); break;
        case 7: out.opcode(0x61).zeros(36); break;
        }
    }
    return out.take();
}

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The floor: the same layouts walked with plain reads; the sum keeps the
// reads from being optimised away.
uint64_t plainWalk(const uint8_t* p, size_t size)
{
    uint64_t sum = 0;
    size_t pos = 0;
    while (pos < size) {
        const uint8_t opcode = p[pos++];
        sum += opcode;
        switch (opcode) {
        case 0x19: pos += 2; break;
        case 0x98: pos += 5; break;
        case 0x9D: pos += 4; break;
        case 0xA9: pos += 2; pos += 2 + le16(p + pos); break;
        case 0xBD: {
            const uint16_t n = le16(p + pos);
            pos += 2 + size_t(n) * 12;
            break;
        }
        case 0xF5: {
            const uint16_t n = le16(p + pos);
            pos += 2 + size_t(n) * 5;
            break;
        }
        case 0xC6: {
            pos += 4 + 7 + 4;
            const uint16_t n = le16(p + pos);
            pos += 2 + size_t(n) * 4;
            break;
        }
        case 0x61: pos += 36; break;
        default: std::abort();
        }
    }
    return sum;
}

struct DroppedFixture
{
    DroppedFixture()
    {
        g_luaInterface.init();
        registerFrameworkLuaFunctions();
        registerClientLuaFunctions();
        g_game.setProtocolVersion(1098);
        g_game.setClientVersion(1098);
        // Keeps the game from starting at the first opcode above 50.
        g_game.enableFeature(Zan::GameLoginPending);
        message->setBuffer(body);
        if (body.size() < 55000 || body.size() > 65000)
            std::abort();
    }

    std::string body = droppedMessages();
    InputMessagePtr message = std::make_shared<InputMessage>();
    ProtocolGamePtr protocol = std::make_shared<ProtocolGame>();
};

DroppedFixture& dropped()
{
    static DroppedFixture fixture;
    return fixture;
}

void BM_ParseDroppedMessages(benchmark::State& state)
{
    DroppedFixture& f = dropped();
    for (auto _ : state) {
        f.message->setReadPos(InputMessage::MaxHeaderSize);
        f.protocol->parseMessage(f.message);
        if (f.message->getUnreadSize() != 0)
            std::abort();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.body.size()));
    state.counters["messages"] = DroppedMessages;
}
BENCHMARK(BM_ParseDroppedMessages)->Unit(benchmark::kMicrosecond);

void BM_PlainWalkOfDroppedMessages(benchmark::State& state)
{
    DroppedFixture& f = dropped();
    const auto* bytes = reinterpret_cast<const uint8_t*>(f.body.data());
    for (auto _ : state)
        benchmark::DoNotOptimize(plainWalk(bytes, f.body.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.body.size()));
}
BENCHMARK(BM_PlainWalkOfDroppedMessages)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
