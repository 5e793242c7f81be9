// The prey slot message read alone, across the generations: any bytes end in
// one state's event or none, or in the reader's error, never a crash or an
// overrun. The first byte picks the generation.

#include "SingleParserFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        fuzzing::startSingleParser({"onPreyLocked", "onPreyInactive", "onPreyActive", "onPreySelection",
                                    "onPreySelectionChangeMonster", "onPreyListSelection",
                                    "onPreyWildcardSelection"});
        return true;
    }();
    (void)ready;
    fuzzing::driveSingleParser(data, size, &ProtocolGame::parsePreyData);
    return 0;
}
