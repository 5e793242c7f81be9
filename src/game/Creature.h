#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "game/Outfit.h"
#include "game/Thing.h"
#include "graphics/CachedText.h"
#include "runtime/ScheduledEvent.h"
#include "stdext/Color.h"
#include "stdext/Light.h"
#include "stdext/Point.h"
#include "stdext/Position.h"

struct MapDrawInfo;
class Texture;
using TexturePtr = std::shared_ptr<Texture>;

// Every living being on the map: players, monsters, NPCs and the local
// player. It keeps what the server says about the creature (id, name, outfit,
// health, speeds, skull, shield, emblem, type, icon, light, typing), walks one
// tile at a time with a smooth pixel offset and animated feet, and draws its
// body, squares and the information above its head. Each change the server
// reports reaches the scripts as an event on the creature's own Lua table,
// the creature first.
//
// Threads: the draw thread (the dispatcher and Lua thread) owns it; its
// timers are g_dispatcher events holding it by shared pointer, so a creature
// lives until its pending events ran or were cancelled. Drawing reads it from
// the map pool's recording on the same thread, or from pool tasks the draw
// thread waits for.
class Creature : public Thing
{
public:
    // The speed formula's feature is on and the game has all three of its
    // coefficients (Game::getSpeedFormula).
    static bool isSpeedFormulaActive();

    // Information drawing flags.
    static constexpr uint32_t DrawBars = 4;
    static constexpr uint32_t DrawNames = 8;
    static constexpr uint32_t DrawManaBar = 16;

    Creature();
    ~Creature() override;

    // --- Thing
    void draw(const Point& dest, bool drawThings = true, LightView* lightView = nullptr) override;
    void drawLight(const Point& dest, LightView* lightView) override;
    void setId(uint32_t id) override { m_id = id; }
    uint32_t getId() const override { return m_id; }
    bool isCreature() const override { return true; }
    Point getDisplacement() const override;
    int getDisplacementX() const override;
    int getDisplacementY() const override;
    int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0, int animationPhase = 0) override;
    Light getLight() const override;
    bool hasLight() const override;
    void onPositionChange(const Position& newPos, const Position& oldPos) override;
    void onAppear() override;
    void onDisappear() override;
    const ThingTypePtr& getThingType() const override;

    // --- attached-effect hooks
    void onAttachEffect(const AttachedEffectPtr& effect) override;
    void onAttachEffectEvent(const AttachedEffectPtr& effect) override;
    void onDetachEffect(const AttachedEffectPtr& effect) override;

    // --- walking
    // Starts a step from old to new (nothing when they are equal).
    virtual void walk(const Position& oldPos, const Position& newPos);
    // Ends a step in progress early.
    virtual void stopWalk();
    // Ends the step; the standing pose follows one server beat later.
    virtual void terminateWalk();
    // Runs after every walk update.
    virtual void onWalkStep() {}
    // Whether steps walked ahead of the server are waiting for it (only the
    // local player predicts).
    virtual bool isPreWalking() const { return false; }

    // Milliseconds of one step: the step towards direction (8: the last
    // step's destination), diagonal when the last step was one and
    // ignoreDiagonal is false.
    uint16_t getStepDuration(bool ignoreDiagonal = false, Zan::Direction direction = Zan::InvalidDirection);
    // Elapsed step time over the step duration; 0 while the duration is 0.
    float getStepProgress();
    // The step duration (diagonal after a diagonal step) minus the elapsed time.
    float getStepTicksLeft();
    int64_t getWalkTicksElapsed() const;
    // Start of the current step, in g_clock milliseconds.
    int64_t getWalkTimerStart() const { return m_walk.start; }
    // Moves the start of the current step back (the local player's haste).
    void moveWalkStart(int64_t millis) { m_walk.start -= millis; }
    bool isWalking() const { return m_walk.walking; }
    const Point& getWalkOffset() const { return m_walk.offset; }
    const PointF& getJumpOffset() const { return m_jumpOffset; }
    Zan::Direction getLastStepDirection() const { return m_walk.lastStepDirection; }
    const Position& getLastStepFromPosition() const { return m_walk.lastStepFrom; }
    const Position& getLastStepToPosition() const { return m_walk.lastStepTo; }
    // A direction that arrives during a step, taken when the step ends.
    void setWalkTurnDirection(Zan::Direction direction) { m_walk.turnDirection = direction; }
    Zan::Direction getWalkTurnDirection() const { return m_walk.turnDirection; }
    // Set by the protocol before it moves the creature: a move of one tile
    // then arrives as a step instead of a disappearance and an appearance.
    void setAppearAsWalk(bool appearAsWalk) { m_appearAsWalk = appearAsWalk; }
    bool isAppearAsWalk() const { return m_appearAsWalk; }
    uint8_t getWalkedPixels() const { return m_walk.walkedPixels; }
    // Milliseconds between two walk updates of a creature the camera does
    // not follow (as last computed with the step duration).
    uint16_t getTicksPerPixel() const { return m_walk.cache.ticksPerPixel; }
    uint8_t getFootStep() const { return m_walk.footStep; }
    const TilePtr& getWalkingTile() const { return m_walk.tile; }

    // Set by the map view that follows the creature.
    void setCameraFollowing(bool following) { m_cameraFollowing = following; }
    bool isCameraFollowing() const { return m_cameraFollowing; }

    // The pixel elevation the creature is drawn with.
    int getDrawElevation();

    // Walks in place, one foot step per interval (0 stops).
    void setStaticWalking(uint16_t interval);
    uint16_t getStaticWalkingInterval() const { return m_walk.staticInterval; }
    // Rises height pixels and falls back over duration milliseconds.
    void jump(int height, int duration);
    bool isJumping() const { return m_jumpOffset.x != 0.f || m_jumpOffset.y != 0.f; }

    // --- the server's values
    // Fires "onCreate" once the creature is set up.
    void onCreate();

    void setName(const std::string& name);
    std::string getName() const { return m_name.getText(); }
    void setHealthPercent(uint8_t percent);
    uint8_t getHealthPercent() const { return m_healthPercent; }
    void setSpeed(uint16_t speed);
    uint16_t getSpeed() const { return m_speed; }
    void setBaseSpeed(uint16_t baseSpeed);
    uint16_t getBaseSpeed() const { return m_baseSpeed; }
    // The speed after the server's speed formula (0 until a speed is set
    // while the formula applies).
    uint16_t getCalculatedStepSpeed() const { return m_calculatedStepSpeed; }
    void setOutfit(const Outfit& outfit);
    const Outfit& getOutfit() const { return m_outfit; }
    void setDirection(Zan::Direction direction);
    Zan::Direction getDirection() const { return m_direction; }

    void setMasterId(uint32_t id) { m_masterId = id; }
    uint32_t getMasterId() const { return m_masterId; }
    void setSkull(uint8_t skull)
    {
        m_skull = skull;
        noteInformationChange();
    }
    uint8_t getSkull() const { return m_skull; }
    void setShield(uint8_t shield)
    {
        m_shield = shield;
        noteInformationChange();
    }
    uint8_t getShield() const { return m_shield; }
    void setEmblem(uint8_t emblem)
    {
        m_emblem = emblem;
        noteInformationChange();
    }
    uint8_t getEmblem() const { return m_emblem; }
    void setType(uint8_t type)
    {
        m_type = type;
        notePictureChange();
    }
    uint8_t getType() const { return m_type; }
    void setIcon(uint8_t icon)
    {
        m_icon = icon;
        noteInformationChange();
    }
    uint8_t getIcon() const { return m_icon; }
    // The creature's own light.
    void setLight(const Light& light) { m_light = light; }
    const Light& getOwnLight() const { return m_light; }
    // A passable creature does not block its tile.
    void setPassable(bool passable) { m_passable = passable; }
    bool isPassable() const { return m_passable; }

    const Color& getInformationColor() const { return m_informationColor; }

    // --- pictures above the head
    void setSkullTexture(const std::string& filename);
    void setShieldTexture(const std::string& filename, bool blink);
    void setEmblemTexture(const std::string& filename);
    void setTypeTexture(const std::string& filename);
    void setIconTexture(const std::string& filename);
    void setTypingIconTexture(const std::string& filename);
    bool isShieldShown() const { return m_showShieldTexture; }

    // --- squares
    void addTimedSquare(uint8_t color);
    void hideTimedSquare()
    {
        m_showTimedSquare = false;
        notePictureChange();
    }
    void showStaticSquare(const Color& color)
    {
        m_showStaticSquare = true;
        m_staticSquareColor = color;
        notePictureChange();
    }
    void hideStaticSquare()
    {
        m_showStaticSquare = false;
        notePictureChange();
    }
    bool isTimedSquareVisible() const { return m_showTimedSquare; }
    Color getTimedSquareColor() const { return m_timedSquareColor; }
    bool isStaticSquareVisible() const { return m_showStaticSquare; }
    Color getStaticSquareColor() const { return m_staticSquareColor; }

    // --- state
    bool isInvisible() const { return m_outfit.isInvisible(); }
    bool isDead() const { return m_healthPercent == 0; }
    bool isFullHealth() const { return m_healthPercent == 100; }
    bool isRemoved() const { return m_removed; }
    bool canBeSeen() const { return !isInvisible() || isPlayer(); }
    void setMountShader(const std::string& name);
    uint8_t getMountShaderId() const { return m_mountShaderId; }
    void setDrawOutfitColor(bool draw)
    {
        m_drawOutfitColor = draw;
        notePictureChange();
    }
    bool isDrawingOutfitColor() const { return m_drawOutfitColor; }
    void setDisableWalkAnimation(bool disable);
    bool isDisabledWalkAnimation() const { return m_disableWalkAnimation > 0; }
    void setBounce(uint8_t minHeight, uint8_t height, uint16_t speed)
    {
        m_bounce = { minHeight, height, speed };
        notePictureChange();
    }
    void setTyping(bool typing)
    {
        m_typing = typing;
        noteInformationChange();
    }
    bool getTyping() const { return m_typing; }
    // Sends the typing state to the server when the game can act.
    void sendTyping();
    void setCovered(bool covered);
    bool isCovered() const { return m_covered; }
    // Whether the local player could shoot at the creature, as its tile
    // answers; false off the map.
    bool canShoot(int distance) const;

    void setWidgetInformation(const UIWidgetPtr& widget);
    UIWidgetPtr getWidgetInformation() const { return m_widgetInformation; }

    void setText(const std::string& text, const Color& color);
    std::string getText() const;
    void clearText() { setText("", Color::white); }
    const StaticTextPtr& getStaticText() const { return m_text; }

    // --- drawing
    // The creature inside a widget's rectangle.
    void drawOutfit(const Rect& destRect, uint8_t size = 0, bool center = false);
    // Name, bars and icons above the creature.
    void drawInformation(const MapDrawInfo& mapRect, const Point& dest, uint32_t drawFlags);
    int getCurrentAnimationPhase(bool mount = false);

private:
    // The steps of drawInformation: the point the information hangs from,
    // the colour of the name and health, where the bars and the name go
    // (kept inside the view unless the information is scaled), the bars
    // (giving the lowest, under which the icons line up), the name with the
    // creature's text, and the icons.
    Point informationAnchor(const MapDrawInfo& mapRect, const Point& dest);
    Color informationFillColor() const;
    void placeInformation(const MapDrawInfo& mapRect, const Point& anchor, const Size& nameBox, bool keepInView,
                          Rect& bars, Rect& nameRect);
    Rect drawInformationBars(const Rect& bars, const Color& fillColor, bool withMana);
    void drawNameAndText(const Point& anchor, const Rect& nameRect, const Color& fillColor);
    void drawInformationIcons(const Rect& iconBar, const Point& anchor, const Rect& nameRect, int nameWidth);

protected:
    // What the creature information shows changed (the map's overlay
    // notice); the paths that change those facts call it.
    static void noteInformationChange();

    // Raises an event on the creature's own table, dropping its results.
    template<typename... Args>
    void callCreatureEvent(std::string_view field, const Args&... args)
    {
        if (!g_luaInterface.isInitialized())
            return;
        const int results = luaCallLuaField(field, args...);
        if (results > 0)
            g_luaInterface.pop(results);
    }

    // Stores the value and raises event(value, old value) when it changed.
    template<typename T>
    void changeValue(T& field, T value, std::string_view event)
    {
        if (field == value)
            return;
        const T old = field;
        field = value;
        callCreatureEvent(event, value, old);
    }
    // The same for a pair: event(first, second, old first, old second).
    template<typename A, typename B>
    void changeValues(A& first, A firstValue, B& second, B secondValue, std::string_view event)
    {
        if (first == firstValue && second == secondValue)
            return;
        const A oldFirst = first;
        const B oldSecond = second;
        first = firstValue;
        second = secondValue;
        callCreatureEvent(event, firstValue, secondValue, oldFirst, oldSecond);
    }

    // The displacement of a look along one axis (x or y).
    int displacementAlong(int Point::*axis) const;

    // The walk's shared pointer to this creature.
    std::shared_ptr<Creature> selfCreature() { return std::static_pointer_cast<Creature>(asLuaObject()); }

    void nextWalkUpdate();
    void updateWalkOffset(uint8_t totalPixelsWalked);
    void updateWalkingTile();
    void updateWalkAnimation();
    void updateJump();
    void scheduleShieldUpdate();
    void updateShield();
    void refreshStepCache(uint16_t groundSpeed, uint16_t divisor);

    // The body, with one colour: white draws the picture, another a solid
    // overlay in that colour.
    void internalDraw(Point dest, const Color& color);

    // The shortest step the followed camera's creature may take while the
    // latency-adaptive camera is on (0: none); only the local player's
    // prediction sets one.
    virtual uint16_t minimumPredictedStepDuration() { return 0; }
    void cancelEvent(ScheduledEventPtr& event);
    void cancelEvent(EventPtr& event);

    uint32_t m_id = 0;
    uint32_t m_masterId = 0;
    CachedText m_name;
    Outfit m_outfit;
    Light m_light{ 0, 215 };
    uint16_t m_speed = 0;
    uint16_t m_baseSpeed = 0;
    uint16_t m_calculatedStepSpeed = 0;
    uint8_t m_healthPercent = 101;
    Color m_informationColor = Color::white;
    uint8_t m_skull = 0;
    uint8_t m_shield = 0;
    uint8_t m_emblem = 0;
    uint8_t m_type = 255;
    uint8_t m_icon = 0;
    bool m_passable = false;

    TexturePtr m_skullTexture;
    TexturePtr m_shieldTexture;
    TexturePtr m_emblemTexture;
    TexturePtr m_typeTexture;
    TexturePtr m_iconTexture;
    TexturePtr m_typingIconTexture;
    bool m_showShieldTexture = true;
    bool m_shieldBlink = false;
    ScheduledEventPtr m_shieldEvent;

    bool m_showTimedSquare = false;
    bool m_showStaticSquare = false;
    Color m_timedSquareColor = Color::white;
    Color m_staticSquareColor = Color::white;
    ScheduledEventPtr m_timedSquareEvent;

    bool m_drawOutfitColor = true;
    bool m_typing = false;
    bool m_covered = false;
    StaticTextPtr m_text;
    UIWidgetPtr m_widgetInformation;

    struct Bounce
    {
        uint8_t minHeight = 0;
        uint8_t height = 0;
        uint16_t speed = 0;
    } m_bounce;

    int m_exactSize = 0;
    uint8_t m_mountShaderId = 0;
    uint8_t m_disableWalkAnimation = 0;

    Zan::Direction m_direction = Zan::South;
    bool m_cameraFollowing = false;

    // The appearance: a creature off the map is removed; the position it
    // left stays while its disappearance waits for the next pass.
    bool m_appearAsWalk = false;
    bool m_removed = true;
    Position m_oldPosition;
    EventPtr m_disappearEvent;

    // The walking state: one step from a tile to its neighbour with the
    // pixel offset it is drawn at, the feet's animation and walking in
    // place. Only the step functions of CreatureWalk.cpp change it (walk,
    // nextWalkUpdate, terminateWalk, the walking tile, the feet and the
    // static walk), besides a direction the protocol hands over for the
    // step's end (setWalkTurnDirection), the haste that moves the step's
    // start back (moveWalkStart) and a new outfit, whose feet start again;
    // the drawing and the local player read it through the getters.
    struct WalkState
    {
        bool walking = false;
        Point offset;
        Zan::Direction lastStepDirection = Zan::InvalidDirection;
        Zan::Direction turnDirection = Zan::InvalidDirection;
        int64_t start = 0;
        Position lastStepFrom;
        Position lastStepTo;
        uint8_t walkedPixels = 0;
        uint8_t footStep = 0;
        int64_t footStart = 0;
        uint16_t staticInterval = 0;
        // Step timings, kept while the ground speed and the speed they are
        // divided by stay.
        struct StepCache
        {
            uint16_t divisor = 0;
            uint16_t groundSpeed = 0;
            uint16_t duration = 0;
            uint16_t ticksPerPixel = 0;
            uint16_t diagonalDuration = 0;
        } cache;
        // The tile that draws the creature during the step.
        TilePtr tile;
        ScheduledEventPtr updateEvent;
        EventPtr updatePlainEvent;
        ScheduledEventPtr finishAnimEvent;
        ScheduledEventPtr staticEvent;
    } m_walk;

    EventPtr m_coveredEvent;

    int64_t m_jumpStart = 0;
    float m_jumpHeight = 0.f;
    float m_jumpDuration = 0.f;
    PointF m_jumpOffset;
    ScheduledEventPtr m_jumpEvent;
};
