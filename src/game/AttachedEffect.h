#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assets/ThingType.h"
#include "core/Timer.h"
#include "game/Outfit.h"
#include "game/declarations.h"
#include "graphics/DrawPool.h"
#include "lua/LuaObject.h"
#include "stdext/Light.h"
#include "stdext/Point.h"
#include "stdext/Position.h"
#include "stdext/Size.h"
#include "stdext/cast.h"

class Texture;
class PainterShaderProgram;
using TexturePtr = std::shared_ptr<Texture>;
using PainterShaderProgramPtr = std::shared_ptr<PainterShaderProgram>;

// A decoration that follows a creature, an item or a tile: the animation of a
// thing type or an image, drawn with its owner behind or in front of it, with
// per-direction offsets, its own speed, opacity, light and shader, and three
// oscillations (bounce, pulse, fade). It may live for a time or a number of
// loops, hide its owner or lend it its look, and carry further effects.
// Scripts register templates in g_attachedEffects and attach clones.
//
// A clone shares its template's Lua field table: what a script stores on the
// template (values, event functions) every clone sees. The table is released
// once, by whichever of them dies last.
//
// Threads: set up and attached on the Lua thread. Drawn while the pools are
// recorded: the map pass (draw thread) advances the phase bookkeeping (last
// phase, loops, texture frame); the light pass (light pool task, at the same
// time) only reads the phase.
class AttachedEffect : public LuaObject
{
public:
    // An oscillation: a triangle wave from min to min + height, off while
    // height or speed is 0.
    struct Oscillation
    {
        uint8_t min = 0;
        uint8_t height = 0;
        uint16_t speed = 0;
        Timer timer;

        bool isActive() const { return height > 0 && speed > 0; }
        // The wave's value at draw scale `scale`; 0 with valid false when the
        // wave has no period at that scale (it is off for the frame).
        float value(float scale, bool& valid) const;
    };

    struct DirectionOffset
    {
        bool onTop = false;
        int32_t x = 0;
        int32_t y = 0;
    };

    AttachedEffect() = default;
    ~AttachedEffect() override;

    // A thing-type effect; empty, with an error line, for an id or category
    // that names no type.
    static AttachedEffectPtr create(uint16_t thingId, ThingCategory category);
    AttachedEffectPtr clone();

    // thingDrawn false: lights only (the light pass), no sprite and no change
    // to the phase bookkeeping.
    void draw(const Point& dest, bool isOnTop, LightView* lightView, bool drawThing = true);
    void drawLight(const Point& dest, LightView* lightView);
    int getCurrentAnimationPhase();
    // The thing type of a thing-type effect; null for an image effect.
    const ThingTypePtr* getThingType() const;

    uint16_t getId() const { return m_id; }
    void setId(uint16_t id) { m_id = id; }
    const std::string& getName() const { return m_name; }
    void setName(std::string_view name) { m_name = name; }
    uint16_t getThingId() const { return m_thingId; }
    ThingCategory getThingCategory() const { return m_thingCategory; }
    void setThing(uint16_t thingId, ThingCategory category);
    const std::string& getImagePath() const { return m_imagePath; }
    void setImage(std::string_view path, bool smooth);

    float getSpeed() const { return static_cast<float>(m_speed) * 0.01f; }
    // A script's value as a whole percent (saturated first, so any value is
    // defined), kept in 8 bits.
    void setSpeed(float speed) { m_speed = percentOf(speed); }
    uint8_t getOpacityPercent() const { return m_opacity; }
    void setOpacity(float opacity) { m_opacity = percentOf(opacity); }
    uint16_t getDuration() const { return m_duration; }
    void setDuration(uint16_t duration) { m_duration = duration; }
    int8_t getLoop() const { return m_loop; }
    void setLoop(int8_t loop) { m_loop = loop; }
    bool isPermanent() const { return m_permanent; }
    void setPermanent(bool permanent) { m_permanent = permanent; }
    bool isHidingOwner() const { return m_hideOwner; }
    void setHideOwner(bool hide) { m_hideOwner = hide; }
    bool isTransform() const { return m_transform; }
    void setTransform(bool transform) { m_transform = transform; }
    bool isDisabledWalkAnimation() const { return m_disableWalkAnimation; }
    void setDisableWalkAnimation(bool disable) { m_disableWalkAnimation = disable; }
    bool canDrawOnUI() const { return m_canDrawOnUI; }
    void setCanDrawOnUI(bool can) { m_canDrawOnUI = can; }
    DrawOrder getDrawOrder() const { return m_drawOrder; }
    void setDrawOrder(DrawOrder order) { m_drawOrder = order; }
    const Light& getLight() const { return m_light; }
    void setLight(const Light& light) { m_light = light; }
    const Size& getSize() const { return m_size; }
    void setSize(const Size& size) { m_size = size; }
    const Point& getMoveOffset() const { return m_moveOffset; }

    // A creature that takes the effect's look keeps its own outfit here.
    const Outfit& getSavedOutfit() const { return m_savedOutfit; }
    void setSavedOutfit(const Outfit& outfit) { m_savedOutfit = outfit; }

    Zan::Direction getDirection() const { return m_direction; }
    // Values above 7 are stored as 7.
    void setDirection(Zan::Direction direction);
    const DirectionOffset& getDirectionOffset(Zan::Direction direction) const;
    void setOnTop(bool onTop);
    void setOffset(int16_t x, int16_t y);
    // Directions outside 0 to 7 change nothing.
    void setOnTopByDir(Zan::Direction direction, bool onTop);
    void setDirOffset(Zan::Direction direction, int8_t x, int8_t y, bool onTop = false);

    void setBounce(uint8_t min, uint8_t height, uint16_t speed);
    void setPulse(uint8_t min, uint8_t height, uint16_t speed);
    void setFade(uint8_t min, uint8_t height, uint16_t speed);
    const Oscillation& getBounce() const { return m_bounce; }
    const Oscillation& getPulse() const { return m_pulse; }
    const Oscillation& getFade() const { return m_fade; }

    void setShader(std::string_view name);
    // Slides the effect by whole tiles over its duration.
    void move(const Position& fromPosition, const Position& toPosition);
    void attachEffect(const AttachedEffectPtr& effect);
    const std::vector<AttachedEffectPtr>& getAttachedEffects() const { return m_attachedEffects; }
    const TexturePtr& getTexture() const { return m_texture; }

private:
    // The Lua field table a template shares with its clones: the last holder
    // releases it, once.
    class SharedFields;

    // A value the map pass writes and the light pass reads at the same time;
    // copied as its value.
    template<typename T>
    class Relaxed
    {
    public:
        Relaxed(T value = {}) : m_value(value) {}
        Relaxed(const Relaxed& other) : m_value(other.load()) {}
        Relaxed& operator=(const Relaxed& other)
        {
            store(other.load());
            return *this;
        }
        T load(std::memory_order order = std::memory_order_relaxed) const { return m_value.load(order); }
        void store(T value, std::memory_order order = std::memory_order_relaxed) { m_value.store(value, order); }

    private:
        std::atomic<T> m_value;
    };

    static uint8_t percentOf(float value) { return static_cast<uint8_t>(stdext::saturating_cast<int>(value * 100.0f)); }
    static uint64_t packOffset(int x, int y) { return uint64_t(uint32_t(x)) << 32 | uint32_t(y); }
    static Point unpackOffset(uint64_t packed) { return Point(int32_t(uint32_t(packed >> 32)), int32_t(uint32_t(packed))); }

    void adoptSharedFields(AttachedEffect& from);
    // Whether this pass (behind or in front of the owner, this pool) draws it.
    bool shouldDraw(bool isOnTop) const;
    // The map pass: phase bookkeeping, state changes, sprite and light.
    void drawOwn(const Point& dest, LightView* lightView, const ThingTypePtr* typePtr);
    // The light pass: the lights at the place the map pass drew.
    void drawOwnLight(const Point& dest, LightView* lightView, const ThingTypePtr* typePtr);

    int8_t m_loop = -1;
    uint8_t m_speed = 100;
    uint8_t m_opacity = 100;
    Relaxed<uint8_t> m_lastPhase;
    DrawOrder m_drawOrder = DrawOrder::FIRST;
    uint16_t m_id = 0;
    uint16_t m_duration = 0;
    uint32_t m_textureFrame = 0;
    bool m_hideOwner = false;
    bool m_transform = false;
    bool m_canDrawOnUI = true;
    bool m_disableWalkAnimation = false;
    bool m_permanent = false;
    bool m_smooth = false;
    Outfit m_savedOutfit;
    Light m_light{ 0, 215 };
    uint16_t m_thingId = 0;
    ThingCategory m_thingCategory = ThingCategoryInvalid;
    Size m_size{ -1, -1 };
    Timer m_animationTimer;
    // A move's progress: the phase bookkeeping restarts the animation timer
    // every round, which must not send a move back to its start.
    Timer m_moveTimer;
    Zan::Direction m_direction = Zan::North;
    std::array<DirectionOffset, 8> m_offsetDirections{};
    std::string m_imagePath;
    Oscillation m_bounce;
    Oscillation m_pulse;
    Oscillation m_fade;
    PainterShaderProgramPtr m_shader;
    TexturePtr m_texture;
    std::string m_name;
    std::vector<AttachedEffectPtr> m_attachedEffects;
    Point m_moveOffset{ 0, 0 };
    // Where the map pass last drew the effect, relative to its owner's point.
    Relaxed<uint64_t> m_lastOffset;
    std::shared_ptr<SharedFields> m_sharedFields;
};
