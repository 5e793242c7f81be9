// The "catalog-content" index of the appearance catalog, read by both catalog
// loaders beside a small appearances file and static-data file; every index
// either loads or fails with its log line, never a crash, and the sheets it
// lists are dropped after each input.
#include <string>

#include "LoaderFuzzing.h"
#include "assets/SpriteAppearances.h"
#include "assets/ThingTypeManager.h"
#include "assets/schemas/appearances.pb.h"
#include "assets/schemas/staticdata.pb.h"

namespace {

void writeString(const std::string& name, const std::string& content)
{
    fuzzing::writeFile(name, reinterpret_cast<const uint8_t*>(content.data()), content.size());
}

// The files the index may name: an appearances file with an item whose
// sprite lies in the first sheets, and static data with two races.
void writeCatalogFiles()
{
    zantor::protobuf::appearances::Appearances appearances;
    auto& item = *appearances.add_object();
    item.set_id(100);
    auto& info = *item.add_frame_group()->mutable_sprite_info();
    info.set_pattern_width(1);
    info.set_pattern_height(1);
    info.set_pattern_depth(1);
    info.set_layers(1);
    info.add_sprite_id(1);
    appearances.add_outfit()->set_id(1);
    writeString("appearances.dat", appearances.SerializeAsString());

    zantor::protobuf::staticdata::Staticdata data;
    data.add_monsters()->set_name("Rat");
    data.add_bosses()->set_name("King");
    writeString("staticdata.dat", data.SerializeAsString());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        writeCatalogFiles();
        g_things.init();
        g_spriteAppearances.init();
        return true;
    }();
    (void)ready;

    fuzzing::writeFile("catalog-content.json", data, size);
    if (g_things.loadAppearances("/")) {
        (void)g_things.getThingType(100, ThingCategoryItem)->getSize();
        (void)g_spriteAppearances.getSheetBySpriteId(1, false);
    }
    if (g_things.loadStaticData("/"))
        (void)g_things.getRacesByName("a");
    g_spriteAppearances.terminate();
    g_spriteAppearances.init();
    return 0;
}
