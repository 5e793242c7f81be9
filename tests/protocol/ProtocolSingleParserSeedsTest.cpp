// The seeds of the fuzz targets that drive one parser alone, written with
// the fake server's builder: each corpus folder holds exactly these files,
// and each seed reads whole with its parser at its generation.
// ZANTOR_WRITE_FUZZ_SEEDS=1 writes them instead.
#include "PreyMarketSeeds.h"
#include "ProtocolTestSupport.h"
#include "support/SeedCorpus.h"

#include <functional>
#include <map>

using namespace protocoltest;
using namespace testsupport;

namespace {

struct SingleParserTarget
{
    const char* name;
    // The seed bodies of one generation, by name.
    std::function<std::map<std::string, std::string>(const GameWireProfile&)> bodies;
    std::function<void(ProtocolGame&, const InputMessagePtr&)> parse;
};

const std::vector<SingleParserTarget>& targets()
{
    static const std::vector<SingleParserTarget> list = {
        {"market_browse_fuzzer", [](const GameWireProfile& p) { return marketBrowseBodies(p, true); },
         [](ProtocolGame& protocol, const InputMessagePtr& msg) { protocol.parseMarketBrowse(msg); }},
        {"prey_data_fuzzer", preyBodies,
         [](ProtocolGame& protocol, const InputMessagePtr& msg) { protocol.parsePreyData(msg); }},
    };
    return list;
}

class SingleParserSeeds : public ProtocolTest
{
};

} // namespace

TEST_F(SingleParserSeeds, EachCorpusHoldsItsParsersSeedsAndEachReadsWhole)
{
    // As the targets do: the classified item has a class.
    classifyItem(FakeGameTypes::Classified);
    InTempCwd cwd;
    for (const SingleParserTarget& target : targets()) {
        SCOPED_TRACE(target.name);
        std::map<std::string, std::string> seeds;
        const auto& generations = protocolSeedGenerations();
        for (size_t i = 0; i < generations.size(); ++i)
            for (const auto& [name, body] : target.bodies(generations[i].profile))
                seeds[std::to_string(i) + "-" + name] = std::string(1, char(i)) + body;
        checkSeedCorpus(seedCorpus(target.name), seeds);
        for (const auto& [name, bytes] : seeds) {
            SCOPED_TRACE(name);
            useProfile(protocolSeedGenerations()[size_t(uint8_t(bytes[0]))].profile);
            const auto protocol = std::make_shared<ProtocolGame>();
            const InputMessagePtr msg = message(bytes.substr(1));
            EXPECT_NO_THROW(target.parse(*protocol, msg));
            EXPECT_EQ(msg->getUnreadSize(), 0);
        }
    }
}
