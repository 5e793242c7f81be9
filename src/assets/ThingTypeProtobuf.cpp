// Filling a thing type from one appearance of the appearance catalog.
#include "assets/SpriteAppearances.h"
#include "assets/ThingType.h"
#include "assets/schemas/appearances.pb.h"
#include "assets/GameConfig.h"
#include "stdext/exception.h"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace pb = zantor::protobuf::appearances;

namespace {

// The one is 64 bits wide because the flags below reach bit 43; shifting a plain int that far
// would be undefined. The argument must stay within 0 to 63.
constexpr uint64_t bit(int n) { return uint64_t{1} << n; }

// Cells of a sheet's sprite type, computed as the catalog's own files expect
// it: n times 1/S in single precision, cut to an integer.
int cells(int pixels, int spriteSize)
{
    // With 32-pixel sprites, 64 pixels give 64 * 0.03125 = 2 cells and 32 pixels give 1. The
    // sprite size must not be zero, since the infinite quotient has no defined conversion to int.
    return static_cast<int>(static_cast<float>(pixels) * (1.0f / static_cast<float>(spriteSize)));
}

// The result is in cells, width first. At a sprite size of 32, tall gives 1x2, wide 2x1 and large
// 2x2; every other type counts as a single cell.
Size sizeOfSheetType(SheetSpriteType type, int spriteSize)
{
    switch (type) {
    case SheetSpriteType::SizeTall:
        return { cells(spriteSize, spriteSize), cells(64, spriteSize) };
    case SheetSpriteType::SizeWide:
        return { cells(64, spriteSize), cells(spriteSize, spriteSize) };
    case SheetSpriteType::SizeLarge:
        return { cells(64, spriteSize), cells(64, spriteSize) };
    default:
        return { 1, 1 };
    }
}

void setupAnimator(Animator& animator, const pb::SpriteAnimation& animation)
{
    // One pair per phase, minimum before maximum, in the catalog's order, so a position in the
    // list is the phase number within its frame group.
    std::vector<std::pair<uint32_t, uint32_t>> durations;
    durations.reserve(static_cast<size_t>(animation.sprite_phase_size()));
    for (const pb::SpritePhase& phase : animation.sprite_phase())
        durations.emplace_back(phase.duration_min(), phase.duration_max());
    animator.setup(animation.synchronized(), static_cast<int32_t>(animation.loop_count()),
                   static_cast<int32_t>(animation.default_start_phase()), durations);
}

} // namespace

// Flag bits are OR-ed in and sprite ids appended without clearing what is there, so the object
// should be a fresh one. The sprite limit is checked only near the end: when it throws, the fields
// set up to then stay filled.
void ThingType::unserializeAppearance(uint16_t id, ThingCategory category, const pb::Appearance& appearance)
{
    m_null = false;
    m_id = id;
    m_category = category;
    // A type with neither text leaves its details untouched here; the market flag further down can
    // still fill them.
    if (!appearance.name().empty() || !appearance.description().empty()) {
        editDetails().name = appearance.name();
        editDetails().description = appearance.description();
    }

    // A boolean flag counts when it is present and true; a message flag, and
    // bottom and top, count when present whatever they hold.
    const pb::AppearanceFlags& flags = appearance.flags();
    if (flags.has_bank()) {
        m_flags |= bit(0);
        // The cast keeps the low 16 bits only, so a value of 65536 would end up as 0. The other
        // narrowing casts to unsigned types below cut in the same way.
        m_groundSpeed = static_cast<uint16_t>(flags.bank().waypoints());
    }
    if (flags.clip())
        m_flags |= bit(1);
    if (flags.has_bottom())
        m_flags |= bit(2);
    if (flags.has_top())
        m_flags |= bit(3);
    if (flags.container())
        m_flags |= bit(4);
    if (flags.cumulative())
        m_flags |= bit(5);
    if (flags.multiuse())
        m_flags |= bit(7);
    if (flags.forceuse())
        m_flags |= bit(6);
    if (flags.has_write()) {
        m_flags |= bit(8);
        m_maxTextLength = static_cast<uint16_t>(flags.write().max_text_length());
    }
    // This shares the length field with the write flag above. If an appearance carries both, both
    // bits are set and the length read here wins.
    if (flags.has_write_once()) {
        m_flags |= bit(10);
        m_maxTextLength = static_cast<uint16_t>(flags.write_once().max_text_length_once());
    }
    if (flags.liquidpool())
        m_flags |= bit(12);
    if (flags.unpass())
        m_flags |= bit(13);
    if (flags.unmove())
        m_flags |= bit(14);
    if (flags.unsight())
        m_flags |= bit(15);
    if (flags.avoid())
        m_flags |= bit(16);
    if (flags.take())
        m_flags |= bit(17);
    if (flags.liquidcontainer())
        m_flags |= bit(11);
    if (flags.hang())
        m_flags |= bit(18);
    if (flags.has_hook()) {
        // East is tested first, so a hook with both directions gets bit 20 alone, and a hook
        // message with neither sets no bit.
        if (flags.hook().has_east())
            m_flags |= bit(20);
        else if (flags.hook().has_south())
            m_flags |= bit(19);
    }
    if (flags.has_light()) {
        m_flags |= bit(22);
        m_light.intensity = static_cast<uint8_t>(flags.light().brightness());
        m_light.color = static_cast<uint8_t>(flags.light().color());
    }
    if (flags.rotate())
        m_flags |= bit(21);
    if (flags.dont_hide())
        m_flags |= bit(23);
    if (flags.translucent())
        m_flags |= bit(24);
    if (flags.has_shift()) {
        // Drawing subtracts this shift from the screen position, so positive values move the
        // picture left and up.
        m_displacement = { static_cast<int32_t>(flags.shift().x()), static_cast<int32_t>(flags.shift().y()) };
        m_flags |= bit(25);
    }
    if (flags.has_height()) {
        m_elevation = static_cast<uint8_t>(flags.height().elevation());
        m_flags |= bit(26);
    }
    if (flags.lying_object())
        m_flags |= bit(27);
    if (flags.animate_always())
        m_flags |= bit(28);
    if (flags.has_automap()) {
        m_minimapColor = static_cast<uint8_t>(flags.automap().color());
        m_flags |= bit(29);
    }
    if (flags.has_lenshelp()) {
        m_lensHelp = static_cast<uint8_t>(flags.lenshelp().id());
        m_flags |= bit(30);
    }
    if (flags.fullbank())
        m_flags |= bit(31);
    if (flags.ignore_look())
        m_flags |= bit(32);
    if (flags.has_clothes()) {
        m_clothSlot = static_cast<uint8_t>(flags.clothes().slot());
        m_flags |= bit(33);
    }
    if (flags.has_market()) {
        const pb::AppearanceFlagMarket& market = flags.market();
        MarketData& marketData = editDetails().market;
        marketData.category = static_cast<uint8_t>(market.category());
        marketData.tradeAs = static_cast<uint16_t>(market.trade_as_object_id());
        marketData.showAs = static_cast<uint16_t>(market.show_as_object_id());
        // The market lists an item under the appearance's own name.
        marketData.name = appearance.name();
        // Each profession n sets bit n - 1: professions 1 and 3 give 1 | 4 = 5. Profession 0 gives
        // 0.5, which is cut to 0 and restricts nothing.
        for (const int profession : market.restrict_to_profession())
            marketData.restrictVocation |= static_cast<uint16_t>(std::pow(2.0, profession - 1));
        marketData.requiredLevel = static_cast<uint16_t>(market.minimum_level());
        m_flags |= bit(34);
    }
    if (flags.wrap())
        m_flags |= bit(36);
    if (flags.unwrap())
        m_flags |= bit(37);
    if (flags.topeffect())
        m_flags |= bit(43);
    // No flag bit records this one, so without the flag the member simply keeps its earlier value.
    if (flags.has_default_action())
        m_defaultAction = static_cast<uint8_t>(flags.default_action().action());
    for (const pb::AppearanceFlagNPC& npc : flags.npcsaledata())
        addNpcSaleData({ npc.name(), npc.location(), npc.sale_price(), npc.buy_price(),
                              npc.currency_object_type_id(), npc.currency_quest_flag_display_name() });
    if (flags.show_off_socket())
        m_flags |= bit(42);
    if (flags.has_upgradeclassification())
        m_classification = static_cast<uint16_t>(flags.upgradeclassification().upgrade_classification());
    if (flags.wearout())
        m_flags |= bit(38);
    if (flags.clockexpire())
        m_flags |= bit(39);
    if (flags.expire())
        m_flags |= bit(40);
    // A decoration kit shares the bit of expire-stop.
    if (flags.expirestop() || flags.deco_kit())
        m_flags |= bit(41);

    // Phases are summed over the frame groups, so the count has to start at zero: an idle group of
    // 1 phase and a moving group of 8 give 9.
    m_animationPhases = 0;
    const int spriteSize = g_gameConfig.getSpriteSize();
    uint64_t totalSprites = 0;
    for (const pb::FrameGroup& group : appearance.frame_group()) {
        const pb::SpriteInfo& info = group.sprite_info();
        // Patterns, layers and opacity are overwritten by each group, so the last group's values
        // hold for the whole type, while phases and sprite ids accumulate.
        m_numPatternX = static_cast<uint8_t>(info.pattern_width());
        m_numPatternY = static_cast<uint8_t>(info.pattern_height());
        m_numPatternZ = static_cast<uint8_t>(info.pattern_depth());
        m_layers = static_cast<uint8_t>(info.layers());
        // Building a texture fills this in only while it is still -1, so the catalog's answer set
        // here stands.
        m_opaque = info.is_opaque() ? 1 : 0;

        // A group without animation lists no phases but still has one picture, hence at least 1.
        const int phases = std::max(1, info.animation().sprite_phase_size());
        m_animationPhases = static_cast<uint8_t>(m_animationPhases + phases);

        // The first sprite's sheet decides the size for the whole group. With no sprites, a first
        // id of 0 or no sheet found, the size stays as it was.
        if (info.sprite_id_size() > 0 && info.sprite_id(0) != 0) {
            const SpriteSheetPtr sheet = g_spriteAppearances.getSheetBySpriteId(static_cast<int>(info.sprite_id(0)), false);
            if (sheet)
                m_size = sizeOfSheetType(sheet->spriteType, spriteSize);
        }

        // Only groups with several phases get an animator. The moving outfit group has its own;
        // the idle outfit and the initial object group share the other.
        if (phases > 1) {
            if (group.fixed_frame_group() == pb::FIXED_FRAME_GROUP_OUTFIT_MOVING)
                setupAnimator(renewPart(m_animator), info.animation());
            else if (group.fixed_frame_group() == pb::FIXED_FRAME_GROUP_OUTFIT_IDLE ||
                     group.fixed_frame_group() == pb::FIXED_FRAME_GROUP_OBJECT_INITIAL)
                setupAnimator(renewPart(m_idleAnimator), info.animation());
        }

        // One sheet sprite covers a whole frame, so the size does not count.
        const uint64_t count = uint64_t(phases) * m_layers * m_numPatternZ * m_numPatternY * m_numPatternX;
        // The limit covers all groups together and is tested before any id of this group is added.
        // The product cannot overflow: phases stay below 2^31 and the four other factors are at
        // most 255 each.
        if (totalSprites + count > MaxSprites)
            throw stdext::exception("a thing type has more than 4096 sprites");
        // Ids run layer fastest, then x, y, z and phase, the order in which loadTexture computes
        // its index. With 2 layers, layer 1 of x = 1 in the first phase is entry 1 * 2 + 1 = 3.
        totalSprites += count;
        // A list shorter than the count leaves the missing frames empty (id 0).
        for (uint64_t i = 0; i < count; ++i)
            m_spritesIndex.push_back(i < static_cast<uint64_t>(info.sprite_id_size()) ? info.sprite_id(static_cast<int>(i)) : 0);
    }

    // The phase slots are made when the first atlas is stored; a type being
    // loaded is not yet published, so nothing else can be drawing it.
    m_phaseTextures.clear();
}
