#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/inlined_vector.h>

#include "assets/Animator.h"
#include "assets/PhaseTexture.h"
#include "assets/ThingAttr.h"
#include "graphics/DrawPool.h"
#include "lua/LuaObject.h"
#include "stdext/Color.h"
#include "stdext/Light.h"
#include "stdext/Point.h"
#include "stdext/Size.h"
#include "zaml/declarations.h"

class DatReader;
class FileStream;
class LightView;
class ThingType;
namespace zantor::protobuf::appearances {
class Appearance;
}
using ThingTypePtr = std::shared_ptr<ThingType>;
using ThingTypeList = std::vector<ThingTypePtr>;
// Most types have a sprite or two: those are kept without an allocation; the
// rest come from the memory the type was made with (see ThingType).
using SpriteIdList = absl::InlinedVector<uint32_t, 4, std::pmr::polymorphic_allocator<uint32_t>>;

// What the market knows of an item type.
struct MarketData
{
    std::string name;
    uint8_t category = 0;
    uint16_t requiredLevel = 0;
    // Bit n-1 for profession n.
    uint16_t restrictVocation = 0;
    uint16_t showAs = 0;
    uint16_t tradeAs = 0;

    bool operator==(const MarketData&) const = default;
};

// One merchant that trades an item type.
struct NPCData
{
    std::string name;
    std::string location;
    uint32_t salePrice = 0;
    uint32_t buyPrice = 0;
    uint32_t currencyObjectTypeId = 0;
    std::string currencyQuestFlagDisplayName;

    bool operator==(const NPCData&) const = default;
};

// A player action an item type offers by default.
enum PlayerAction : uint8_t {
    PlayerActionNone = 0,
    PlayerActionLook = 1,
    PlayerActionUse = 2,
    PlayerActionOpen = 3,
    PlayerActionAutowalkHighlight = 4,
};

// Everything the client knows of one kind of thing (an item, a creature look,
// an effect or a missile) without asking the server: its size in cells,
// patterns, layers and phases, every frame's sprite ids, its properties as a
// 64-bit flag word (bits as thingAttrToFlag gives them) and a few typed
// values. Owned by the thing-type manager, shared by every thing of the kind.
//
// Its parts (the animators, the rare details, sprite ids beyond the inline
// few) come from the memory resource it was made with: the arena of its load
// for the types of a file, the heap otherwise. The types an arena makes carry
// no weak self-reference (asLuaObject throws for them): they are reached
// through the manager's lists or a Lua userdata, never asked for themselves.
//
// Threads: filled once by a loader on the Lua thread; afterwards the flags and
// values are read without a lock from the draw thread and the pool tasks, and
// only setPathable (from Lua) writes them. The texture list is guarded by its
// own small lock: the texture sweep reads it from a pool worker.
class ThingType : public LuaObject
{
public:
    static constexpr uint32_t MaxSprites = 4096;

    ThingType();
    explicit ThingType(std::pmr::memory_resource* parts);
    ~ThingType() override;

    // How the records of a legacy thing-type file read: the client version
    // and the game features that shape them, with the version's attribute
    // renumbering, taken from g_game once for a whole file.
    struct DatFormat
    {
        static DatFormat current();

        int clientVersion = 0;
        // Creature records list their frame groups.
        bool frameGroups = false;
        bool enhancedAnimations = false;
        bool spritesU32 = false;
        bool negativeOffset = false;
        std::array<ThingAttr, 256> attributes{};
    };

    // Fills the type from a legacy thing-type record at the stream's
    // position; throws stdext::exception on corrupt data or a short stream.
    void unserialize(uint16_t clientId, ThingCategory category, FileStream& stream);
    // The same from a cursor over the file's bytes in memory (the loader's
    // way), which it advances past the record.
    void unserialize(uint16_t clientId, ThingCategory category, DatReader& reader, const DatFormat& format);
    // Applies the settings of one id node of a thing-type description.
    void unserializeZaml(const ZAMLNodePtr& node);
    // Fills the type from one appearance of the catalog; the size of a frame
    // group comes from the sprite sheet of its first sprite (g_spriteAppearances
    // must list the sheets). Throws stdext::exception when the frame groups
    // need more than MaxSprites sprites.
    void unserializeAppearance(uint16_t id, ThingCategory category,
                               const zantor::protobuf::appearances::Appearance& appearance);

    bool isNull() const { return m_null; }
    uint16_t getId() const { return m_id; }
    ThingCategory getCategory() const { return m_category; }
    uint64_t getFlags() const { return m_flags; }
    float getOpacity() const { return m_opacity; }
    int8_t getOpaque() const { return m_opaque.load(std::memory_order_relaxed); }
    Animator* getAnimator() const { return m_animator; }
    Animator* getIdleAnimator() const { return m_idleAnimator; }

    int getClothSlot() const { return m_clothSlot; }
    const Size& getSize() const { return m_size; }
    int getWidth() const { return m_size.width(); }
    int getHeight() const { return m_size.height(); }
    const Point& getDisplacement() const { return m_displacement; }
    int getDisplacementX() const { return m_displacement.x; }
    int getDisplacementY() const { return m_displacement.y; }
    int getRealSize() const { return m_realSize; }
    int getLayers() const { return m_layers; }
    int getNumPatternX() const { return m_numPatternX; }
    int getNumPatternY() const { return m_numPatternY; }
    int getNumPatternZ() const { return m_numPatternZ; }
    // The moving animator's phase count when there is one, else the phases of
    // every frame group together.
    int getAnimationPhases() const;
    uint16_t getGroundSpeed() const { return m_groundSpeed; }
    int getMaxTextLength() const { return m_maxTextLength; }
    const Light& getLight() const { return m_light; }
    int getMinimapColor() const { return m_minimapColor; }
    int getLensHelp() const { return m_lensHelp; }
    int getElevation() const { return m_elevation; }
    uint16_t getClassification() const { return m_classification; }
    PlayerAction getDefaultAction() const { return static_cast<PlayerAction>(m_defaultAction); }
    const MarketData& getMarketData() const { return details().market; }
    const std::vector<NPCData>& getNpcSaleData() const { return details().npcData; }
    int getMeanPrice() const;
    // The catalog's merchant entries, appended in file order.
    void addNpcSaleData(NPCData npc) { editDetails().npcData.push_back(std::move(npc)); }
    const SpriteIdList& getSprites() const { return m_spritesIndex; }
    const std::string& getName() const { return details().name; }
    const std::string& getDescription() const { return details().description; }
    const std::string& getCustomImage() const { return details().customImage; }

    bool hasAttribute(ThingAttr attr) const { return (m_flags & thingAttrToFlag(attr)) != 0; }
    // Pathable clears the not-pathable bit; nothing else changes.
    void setPathable(bool pathable);

    bool isGround() const { return hasAttribute(ThingAttrGround); }
    bool isGroundBorder() const { return hasAttribute(ThingAttrGroundBorder); }
    bool isOnBottom() const { return hasAttribute(ThingAttrOnBottom); }
    bool isOnTop() const { return hasAttribute(ThingAttrOnTop); }
    bool isContainer() const { return hasAttribute(ThingAttrContainer); }
    bool isStackable() const { return hasAttribute(ThingAttrStackable); }
    bool isForceUse() const { return hasAttribute(ThingAttrForceUse); }
    bool isMultiUse() const { return hasAttribute(ThingAttrMultiUse); }
    bool isWritable() const { return hasAttribute(ThingAttrWritable); }
    bool isChargeable() const { return hasAttribute(ThingAttrChargeable); }
    bool isWritableOnce() const { return hasAttribute(ThingAttrWritableOnce); }
    bool isFluidContainer() const { return hasAttribute(ThingAttrFluidContainer); }
    bool isSplash() const { return hasAttribute(ThingAttrSplash); }
    bool isNotWalkable() const { return hasAttribute(ThingAttrNotWalkable); }
    bool isNotMoveable() const { return hasAttribute(ThingAttrNotMoveable); }
    bool blockProjectile() const { return hasAttribute(ThingAttrBlockProjectile); }
    bool isNotPathable() const { return hasAttribute(ThingAttrNotPathable); }
    bool isPickupable() const { return hasAttribute(ThingAttrPickupable); }
    bool isHangable() const { return hasAttribute(ThingAttrHangable); }
    bool isHookSouth() const { return hasAttribute(ThingAttrHookSouth); }
    bool isHookEast() const { return hasAttribute(ThingAttrHookEast); }
    bool isRotateable() const { return hasAttribute(ThingAttrRotateable); }
    bool hasLight() const { return hasAttribute(ThingAttrLight); }
    bool isDontHide() const { return hasAttribute(ThingAttrDontHide); }
    bool isTranslucent() const { return hasAttribute(ThingAttrTranslucent); }
    bool hasDisplacement() const { return hasAttribute(ThingAttrDisplacement); }
    bool hasElevation() const { return hasAttribute(ThingAttrElevation); }
    bool isLyingCorpse() const { return hasAttribute(ThingAttrLyingCorpse); }
    bool isAnimateAlways() const { return hasAttribute(ThingAttrAnimateAlways); }
    bool hasMiniMapColor() const { return hasAttribute(ThingAttrMinimapColor); }
    bool hasLensHelp() const { return hasAttribute(ThingAttrLensHelp); }
    bool isFullGround() const { return hasAttribute(ThingAttrFullGround); }
    bool isIgnoreLook() const { return hasAttribute(ThingAttrIgnoreLook); }
    bool isCloth() const { return hasAttribute(ThingAttrCloth); }
    bool isMarketable() const { return hasAttribute(ThingAttrMarket); }
    bool isUsable() const { return hasAttribute(ThingAttrUsable); }
    bool isWrapable() const { return hasAttribute(ThingAttrWrapable); }
    bool isUnwrapable() const { return hasAttribute(ThingAttrUnwrapable); }
    bool isTopEffect() const { return hasAttribute(ThingAttrTopEffect); }
    bool hasWearOut() const { return hasAttribute(ThingAttrWearOut); }
    bool hasClockExpire() const { return hasAttribute(ThingAttrClockExpire); }
    bool hasExpire() const { return hasAttribute(ThingAttrExpire); }
    bool hasExpireStop() const { return hasAttribute(ThingAttrExpireStop); }
    bool isPodium() const { return hasAttribute(ThingAttrPodium); }

    // Textures: one atlas per animation phase, built on demand and dropped
    // by the texture sweep after a minute without use.
    //
    // The atlas of a phase; empty for the null type, a phase out of range,
    // and while an asynchronous build is pending. May start that build (or
    // build at once) and restarts the last-use stopwatch.
    TexturePtr getTexture(int phase);
    // Builds the atlas of one phase unless it exists (any thread).
    void loadTexture(int phase);
    // Records one frame into the calling thread's current draw pool, with the
    // type's light added to the light view when one is given.
    void draw(const Point& dest, int layer, int x, int y, int z, int phase, const Color& color, bool drawThings = true,
              LightView* lightView = nullptr, const DrawPlacement& placement = {});
    // The larger of the frame's width and height measured from the top-left
    // corner of its visible part; 0 while the phase has no atlas.
    int getExactSize(int layer, int x, int y, int z, int phase);
    // The placement of one frame of a built phase (false when there is none).
    bool getFramePlacement(int phase, int frameIndex, FramePlacement& placement) const;
    int getTextureIndex(int layer, int x, int y, int z) const
    {
        return ((layer * m_numPatternZ + z) * m_numPatternY + y) * m_numPatternX + x;
    }
    bool isLoadingTexture() const { return m_loading.load(std::memory_order_acquire); }
    // How a light source reaches the map's light view, which lives in a floor
    // above: the map fills this in at start-up; until then lights are not added.
    using LightSourceAdder = void (*)(LightView& view, const Point& centre, const Light& light);
    static void setLightSourceAdder(LightSourceAdder adder);
    // Adds a light source through the map's adder (nothing until it is set).
    static void addLightSource(LightView& view, const Point& centre, const Light& light);

    bool hasTexture() const;
    void unload();
    // Stores a built atlas in its phase slot (nothing for a phase out of range).
    void setPhaseTexture(int phase, std::shared_ptr<Texture> texture);
    // Milliseconds of g_clock since a texture of the type was last asked for
    // (since construction until then).
    int64_t getLastTimeUsage() const;
    void restartLastTimeUsage();
    size_t getPhaseTextureCount() const;

    // Renumbers a raw attribute byte of a legacy file for a client version.
    static ThingAttr renumberDatAttr(uint8_t raw, int clientVersion);

private:
    // What few types have: kept apart, so that the many plain types of a
    // file stay small.
    struct Details
    {
        MarketData market;
        std::vector<NPCData> npcData;
        std::string customImage;
        std::string name;
        std::string description;
    };
    const Details& details() const;
    Details& editDetails();

    // The owned parts are plain pointers into the part memory: a deleter
    // that remembered the memory would double their size, and every type of
    // a file carries three. The type is neither copied nor moved.
    std::pmr::memory_resource* partMemory() const { return m_spritesIndex.get_allocator().resource(); }
    template<typename T>
    T& renewPart(T*& part)
    {
        dropPart(part);
        part = new (partMemory()->allocate(sizeof(T), alignof(T))) T();
        return *part;
    }
    template<typename T>
    void dropPart(T*& part)
    {
        if (!part)
            return;
        std::destroy_at(part);
        partMemory()->deallocate(part, sizeof(T), alignof(T));
        part = nullptr;
    }

    // Guards the texture list for the few instructions that touch it.
    class TextureLock
    {
    public:
        explicit TextureLock(const ThingType& type);
        ~TextureLock();
        TextureLock(const TextureLock&) = delete;
        TextureLock& operator=(const TextureLock&) = delete;

    private:
        std::atomic<bool>& m_flag;
    };

    // The phase's texture and frame placements, once built.
    void storePhase(int phase, TexturePtr texture, std::vector<FramePlacement> placements);
    TexturePtr phaseTexture(int phase) const;
    void queueTextureBuild();

    // The record readers take their input by value and give it back
    // advanced (see DatReader).
    template<typename Input>
    void unserializeDat(uint16_t clientId, ThingCategory category, Input& input, const DatFormat& format);
    template<typename Input>
    Input readDatAttributes(Input input, const DatFormat& format);
    template<typename Input>
    Input readDatFrameGroups(Input input, const DatFormat& format);

    ThingCategory m_category = ThingCategoryInvalid;
    bool m_null = true;
    // Decided by the appearance loader or by the first atlas built (on any thread).
    std::atomic<int8_t> m_opaque{-1};
    Size m_size{-1, -1};
    Point m_displacement{0, 0};
    Animator* m_animator = nullptr;
    Animator* m_idleAnimator = nullptr;
    uint8_t m_animationPhases = 0;
    uint8_t m_realSize = 0;
    uint8_t m_numPatternX = 0;
    uint8_t m_numPatternY = 0;
    uint8_t m_numPatternZ = 0;
    uint8_t m_layers = 0;
    uint8_t m_minimapColor = 0;
    uint8_t m_clothSlot = 0;
    uint8_t m_lensHelp = 0;
    uint8_t m_elevation = 0;
    uint8_t m_defaultAction = 0;
    uint16_t m_id = 0;
    uint16_t m_groundSpeed = 0;
    uint16_t m_maxTextLength = 0;
    uint16_t m_classification = 0;
    uint64_t m_flags = 0;
    Light m_light{0, 215};
    float m_opacity = 1.0f;
    Details* m_details = nullptr;
    SpriteIdList m_spritesIndex;
    // Sized to the animation phases when the first atlas is stored; until
    // then every slot counts as empty.
    std::vector<PhaseTexture> m_phaseTextures;
    std::atomic<bool> m_loading{false};
    mutable std::atomic<bool> m_textureLocked{false};
    std::atomic<int64_t> m_lastTimeUsage;
};
