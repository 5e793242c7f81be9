#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "stdext/Size.h"
#include "zaml/declarations.h"

class BitmapFont;
using BitmapFontPtr = std::shared_ptr<BitmapFont>;

// The client's tuning values with their compiled-in defaults, overridden once
// at start-up from the markup document "/data/setup".
//
// Threads: init() runs on the main thread before the draw loop starts and
// loadFonts() on the Lua thread; the values are read without a lock from the
// draw thread and the pool tasks, and do not change after init().
class GameConfig
{
public:
    static constexpr const char* SetupFile = "/data/setup";

    // Reads "/data/setup"; a failure is logged and leaves the values read so
    // far in place, every later key at its default.
    void init();
    // Looks the four configured fonts up in the font manager.
    void loadFonts();
    // Drops the resolved fonts (the names stay).
    void terminate();

    uint8_t getSpriteSize() const { return m_spriteSize; }
    uint16_t getLastSupportedVersion() const { return m_lastSupportedVersion; }
    bool isDrawingTyping() const { return m_drawTyping; }
    const std::string& getTypingIcon() const { return m_typingIcon; }

    Size getMapViewPort() const { return m_mapViewPort; }
    uint8_t getMapMaxZ() const { return m_mapMaxZ; }
    uint8_t getMapSeaFloor() const { return m_mapSeaFloor; }
    uint8_t getMapUndergroundFloor() const { return m_mapUndergroundFloor; }
    uint8_t getMapAwareUndergroundFloorRange() const { return m_mapAwareUndergroundFloorRange; }

    uint8_t getTileMaxElevation() const { return m_tileMaxElevation; }
    uint8_t getTileMaxThings() const { return m_tileMaxThings; }
    uint8_t getTileTransparentFloorViewRange() const { return m_tileTransparentFloorViewRange; }

    bool isDrawingInformationByWidget() const { return m_drawInformationByWidget; }
    bool isForcingNewWalkingFormula() const { return m_forceNewWalkingFormula; }
    bool isAdjustCreatureInformationBasedCropSize() const { return m_adjustCreatureInformationBasedCropSize; }
    uint16_t getShieldBlinkTicks() const { return m_shieldBlinkTicks; }
    uint16_t getVolatileSquareDuration() const { return m_volatileSquareDuration; }
    double getCreatureDiagonalWalkSpeed() const { return m_creatureDiagonalWalkSpeed; }
    double getPlayerDiagonalWalkSpeed() const { return m_playerDiagonalWalkSpeed; }

    bool isDrawingCoveredThings() const { return m_drawCoveredThings; }
    uint16_t getInvisibleTicksPerFrame() const { return m_invisibleTicksPerFrame; }
    uint16_t getItemTicksPerFrame() const { return m_itemTicksPerFrame; }
    uint16_t getEffectTicksPerFrame() const { return m_effectTicksPerFrame; }
    uint16_t getMissileTicksPerFrame() const { return m_missileTicksPerFrame; }
    uint16_t getAnimatedTextDuration() const { return m_animatedTextDuration; }
    uint16_t getStaticDurationPerCharacter() const { return m_staticDurationPerCharacter; }
    uint16_t getMinStaticTextDuration() const { return m_minStaticTextDuration; }

    // The configured names (what "/data/setup" said, or the defaults).
    const std::string& getCreatureNameFontConfigName() const { return m_creatureNameFontName; }
    const std::string& getAnimatedTextFontConfigName() const { return m_animatedTextFontName; }
    const std::string& getStaticTextFontConfigName() const { return m_staticTextFontName; }
    const std::string& getWidgetTextFontConfigName() const { return m_widgetTextFontName; }

    BitmapFontPtr getCreatureNameFont() const { return m_creatureNameFont; }
    BitmapFontPtr getAnimatedTextFont() const { return m_animatedTextFont; }
    BitmapFontPtr getStaticTextFont() const { return m_staticTextFont; }
    BitmapFontPtr getWidgetTextFont() const { return m_widgetTextFont; }

    // The names of the fonts in use: "" until loadFonts() has run.
    std::string getCreatureNameFontName() const;
    std::string getAnimatedTextFontName() const;
    std::string getStaticTextFontName() const;
    std::string getWidgetTextFontName() const;

private:
    void loadGameNode(const ZAMLNode& node);
    void loadMapNode(const ZAMLNode& node);
    void loadTileNode(const ZAMLNode& node);
    void loadCreatureNode(const ZAMLNode& node);
    void loadPlayerNode(const ZAMLNode& node);
    void loadRenderNode(const ZAMLNode& node);
    void loadFontNode(const ZAMLNode& node);

    uint8_t m_spriteSize = 32;
    uint16_t m_lastSupportedVersion = 1332;
    bool m_drawTyping = false;
    std::string m_typingIcon = "/images/game/console/typing";

    Size m_mapViewPort{8, 6};
    uint8_t m_mapMaxZ = 15;
    uint8_t m_mapSeaFloor = 7;
    uint8_t m_mapUndergroundFloor = 2;
    uint8_t m_mapAwareUndergroundFloorRange = 2;

    uint8_t m_tileMaxElevation = 24;
    uint8_t m_tileMaxThings = 10;
    uint8_t m_tileTransparentFloorViewRange = 2;

    bool m_drawInformationByWidget = false;
    bool m_forceNewWalkingFormula = true;
    bool m_adjustCreatureInformationBasedCropSize = false;
    uint16_t m_shieldBlinkTicks = 500;
    uint16_t m_volatileSquareDuration = 1000;
    double m_creatureDiagonalWalkSpeed = 3.0;
    double m_playerDiagonalWalkSpeed = 3.0;

    bool m_drawCoveredThings = false;
    uint16_t m_invisibleTicksPerFrame = 500;
    uint16_t m_itemTicksPerFrame = 500;
    uint16_t m_effectTicksPerFrame = 75;
    uint16_t m_missileTicksPerFrame = 75;
    uint16_t m_animatedTextDuration = 1000;
    uint16_t m_staticDurationPerCharacter = 60;
    uint16_t m_minStaticTextDuration = 3000;

    std::string m_creatureNameFontName = "verdana-11px-rounded";
    std::string m_animatedTextFontName = "verdana-11px-rounded";
    std::string m_staticTextFontName = "verdana-11px-rounded";
    std::string m_widgetTextFontName = "verdana-11px-antialised";

    BitmapFontPtr m_creatureNameFont;
    BitmapFontPtr m_animatedTextFont;
    BitmapFontPtr m_staticTextFont;
    BitmapFontPtr m_widgetTextFont;
};

extern GameConfig g_gameConfig;
