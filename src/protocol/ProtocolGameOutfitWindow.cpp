#include "protocol/ProtocolGame.h"

#include <string>
#include <vector>

#include "protocol/ProtocolGameSupport.h"

// The outfit window: the player's current outfit and everything it may
// choose from. The whole layout is read before the game builds the previews.

using namespace protocolgame;

namespace {

// A mode of 1 is followed by a value the window does not use.
void skipModeValue(const InputMessagePtr& msg, uint8_t mode)
{
    if (mode == 1)
        skip32(msg); // the value of mode 1
}

std::vector<Game::NamedEntry> readNamedEntries(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    std::vector<Game::NamedEntry> entries;
    for (int i = 0; i < count; ++i) {
        const uint16_t id = msg->getU16();
        entries.emplace_back(id, msg->getString());
    }
    return entries;
}

} // namespace

void ProtocolGame::parseOpenOutfitWindow(const InputMessagePtr& msg)
{
    const Outfit currentOutfit = getOutfit(msg);
    const bool newLists = clientVersion() >= 1281;
    if (newLists) {
        // Without a mount the outfit carried no mount colours; they follow here.
        if (currentOutfit.getMount() == 0)
            skip8(msg, 4); // the mount colours
        skip16(msg); // the value after the current outfit
    }

    std::vector<Game::OutfitEntry> outfits;
    if (feature(Zan::GameNamedOutfits)) {
        const int count = newLists ? msg->getU16() : msg->getU8();
        for (int i = 0; i < count; ++i) {
            const uint16_t lookType = msg->getU16();
            std::string name = msg->getString();
            const uint8_t addons = msg->getU8();
            uint8_t mode = 0;
            if (newLists) {
                mode = msg->getU8();
                skipModeValue(msg, mode);
            }
            outfits.emplace_back(lookType, std::move(name), addons, mode);
        }
    } else {
        int first = 0;
        int last = 0;
        if (feature(Zan::GameLooktypeU16)) {
            first = msg->getU16();
            last = msg->getU16();
        } else {
            first = msg->getU8();
            last = msg->getU8();
        }
        // Counted in int: a last look type at the top of its width ends the
        // range instead of wrapping to 0.
        for (int lookType = first; lookType <= last; ++lookType)
            outfits.emplace_back(static_cast<uint16_t>(lookType), std::string(), 0, 0);
    }

    std::vector<Game::MountEntry> mounts;
    if (feature(Zan::GamePlayerMounts)) {
        const int count = newLists ? msg->getU16() : msg->getU8();
        for (int i = 0; i < count; ++i) {
            const uint16_t mountId = msg->getU16();
            std::string name = msg->getString();
            uint8_t mode = 0;
            if (newLists) {
                mode = msg->getU8();
                skipModeValue(msg, mode);
            }
            mounts.emplace_back(mountId, std::move(name), mode);
        }
    }

    std::vector<Game::NamedEntry> familiars;
    if (feature(Zan::GameFamiliars)) {
        const uint16_t count = msg->getU16();
        for (int i = 0; i < count; ++i) {
            const uint16_t familiarId = msg->getU16();
            std::string name = msg->getString();
            skipModeValue(msg, msg->getU8());
            familiars.emplace_back(familiarId, std::move(name));
        }
    }

    if (newLists)
        skip8(msg, 3); // the three bytes after the familiars

    std::vector<Game::NamedEntry> wings, auras, effects, shaders;
    if (feature(Zan::GameWingsAurasEffectsShaders)) {
        wings = readNamedEntries(msg);
        auras = readNamedEntries(msg);
        effects = readNamedEntries(msg);
        shaders = readNamedEntries(msg);
    }

    g_game.processOpenOutfitWindow(currentOutfit, outfits, mounts, familiars, wings, auras, effects, shaders);
}
