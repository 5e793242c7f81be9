// The market browse answer read alone, across the generations: any bytes end
// in the events of the offers read and the list, or in the reader's error,
// never a crash, an overrun or an allocation beyond what the bytes hold
// (its counts are 32 bits wide). The first byte picks the generation.

#include "SingleParserFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        fuzzing::startSingleParser({"onMarketReadOffer", "onMarketBrowse"});
        return true;
    }();
    (void)ready;
    fuzzing::driveSingleParser(data, size, &ProtocolGame::parseMarketBrowse);
    return 0;
}
