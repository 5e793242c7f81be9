/*
 * Fills the tuning values from a ZAML document and resolves the fonts it names. init() parses the
 * document and hands each section to its load function, which pairs the tags it knows with setters
 * that write straight into the fields. Fonts take two steps: init() stores only their names, and
 * loadFonts() later turns these into font objects, so it has to run after init() and once the font
 * manager can answer for the names.
 */
#include "assets/GameConfig.h"

#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "core/StartupOrder.h"
#include "graphics/BitmapFont.h"
#include "graphics/FontManager.h"
#include "stdext/format.h"
#include "zaml/ZAMLDocument.h"

#include <exception>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <utility>

GameConfig g_gameConfig ZANTOR_STARTUP(GameConfig);

namespace {

using Setter = std::function<void(const ZAMLNode&)>;
using KeyTable = std::initializer_list<std::pair<std::string_view, Setter>>;

// Applies each non-null child through the setter of its tag, in document
// order; unknown tags are ignored and a later namesake wins by coming later.
void applyKeys(const ZAMLNode& node, KeyTable keys)
{
    // The table and its setters live only for the duration of the call, so nothing here may keep a
    // reference to them.
    for (const ZAMLNodePtr& child : node.children()) {
        for (const auto& [tag, setter] : keys) {
            if (child->tag() == tag) {
                setter(*child);
                // Only the first entry with a matching tag is applied, so a tag listed twice in
                // one table would never reach its second setter.
                break;
            }
        }
    }
}

// Integers are stored in their field's width, keeping the low bits.
template<typename T>
Setter integer(T& field)
{
    // Captures the field by reference, so the setter must not outlive the config object. A value
    // of 300 for a uint8_t field is stored as 44.
    return [&field](const ZAMLNode& node) { field = static_cast<T>(node.value<int>()); };
}

// A value that later code divides by: a zero is refused and the current
// value kept, so no frame time or duration can become a division by zero.
Setter divisor(uint16_t& field)
{
    return [&field](const ZAMLNode& node) {
        const auto value = static_cast<uint16_t>(node.value<int>());
        // Tested after the narrowing, since that is the value later divided by: 65536 is not zero
        // as an int but becomes 0 in 16 bits, and is refused too.
        if (value == 0) {
            g_logger.error(stdext::format_string("'%s' in '%s' must not be 0, keeping %d", node.tag(),
                                                 std::string(GameConfig::SetupFile), field));
            return;
        }
        field = value;
    };
}

// For fields read in their own type, such as bool, double, std::string and Size, where nothing is
// narrowed.
template<typename T>
Setter plain(T& field)
{
    return [&field](const ZAMLNode& node) { field = node.value<T>(); };
}

std::string fontName(const BitmapFontPtr& font) { return font ? font->getName() : std::string(); }

} // namespace

void GameConfig::init()
{
    const std::string file = g_resources.guessFilePath(SetupFile, "zaml");
    // Parsing and applying share one try block, so an exception thrown while reading any value
    // also skips the sections after it. A value refused by a setter's own check is only logged,
    // and reading goes on with the next key.
    try {
        const ZAMLDocumentPtr doc = ZAMLDocument::parse(file);
        applyKeys(*doc, {
            { "game", [this](const ZAMLNode& node) { loadGameNode(node); } },
            { "font", [this](const ZAMLNode& node) { loadFontNode(node); } },
        });
    } catch (const std::exception& e) {
        g_logger.error(stdext::format_string("Failed to read config zaml '%s': %s'", std::string(SetupFile), e.what()));
    }
}

void GameConfig::loadGameNode(const ZAMLNode& node)
{
    applyKeys(node, {
        { "sprite-size", [this](const ZAMLNode& child) {
              // Sprites, atlases and cell sizes are built for these two edges
              // only; anything else would break every division by the size.
              const int size = child.value<int>();
              // Checked as an int, before the cast to uint8_t: 288 would otherwise be narrowed to
              // 32 and pass.
              if (size != 32 && size != 64) {
                  g_logger.error(stdext::format_string("sprite-size %s in '%s' is not supported (32 or 64), keeping %d",
                                                       child.value<std::string>(), std::string(SetupFile), m_spriteSize));
                  return;
              }
              m_spriteSize = static_cast<uint8_t>(size);
          } },
        { "last-supported-version", integer(m_lastSupportedVersion) },
        { "draw-typing", plain(m_drawTyping) },
        { "typing-icon", plain(m_typingIcon) },
        { "map", [this](const ZAMLNode& child) { loadMapNode(child); } },
        { "tile", [this](const ZAMLNode& child) { loadTileNode(child); } },
        { "creature", [this](const ZAMLNode& child) { loadCreatureNode(child); } },
        { "player", [this](const ZAMLNode& child) { loadPlayerNode(child); } },
        { "render", [this](const ZAMLNode& child) { loadRenderNode(child); } },
    });
}

void GameConfig::loadMapNode(const ZAMLNode& node)
{
    applyKeys(node, {
        { "viewport", plain(m_mapViewPort) },
        { "max-z", integer(m_mapMaxZ) },
        { "sea-floor", integer(m_mapSeaFloor) },
        { "underground-floor", integer(m_mapUndergroundFloor) },
        { "aware-underground-floor-range", integer(m_mapAwareUndergroundFloorRange) },
    });
}

void GameConfig::loadTileNode(const ZAMLNode& node)
{
    applyKeys(node, {
        { "max-elevation", integer(m_tileMaxElevation) },
        { "max-things", integer(m_tileMaxThings) },
        { "transparent-floor-view-range", integer(m_tileTransparentFloorViewRange) },
    });
}

// "diagonal-walk-speed" also appears under "player". Tags are matched only within their own
// section, so the two set separate fields.
void GameConfig::loadCreatureNode(const ZAMLNode& node)
{
    applyKeys(node, {
        { "force-new-walking-formula", plain(m_forceNewWalkingFormula) },
        { "shield-blink-ticks", integer(m_shieldBlinkTicks) },
        { "volatile-square-duration", integer(m_volatileSquareDuration) },
        { "adjust-creature-information-based-crop-size", plain(m_adjustCreatureInformationBasedCropSize) },
        { "diagonal-walk-speed", plain(m_creatureDiagonalWalkSpeed) },
        { "draw-information-by-widget-beta", plain(m_drawInformationByWidget) },
    });
}

void GameConfig::loadPlayerNode(const ZAMLNode& node)
{
    applyKeys(node, { { "diagonal-walk-speed", plain(m_playerDiagonalWalkSpeed) } });
}

void GameConfig::loadRenderNode(const ZAMLNode& node)
{
    // The first five numeric keys go through divisor() and refuse 0; the two for static text use
    // integer() and accept it. A new value that is used as a divisor belongs with the former.
    applyKeys(node, {
        { "draw-covered-things", plain(m_drawCoveredThings) },
        { "invisible-ticks-per-frame", divisor(m_invisibleTicksPerFrame) },
        { "item-ticks-per-frame", divisor(m_itemTicksPerFrame) },
        { "effect-ticks-per-frame", divisor(m_effectTicksPerFrame) },
        { "missile-ticks-per-frame", divisor(m_missileTicksPerFrame) },
        { "animated-text-duration", divisor(m_animatedTextDuration) },
        { "static-duration-per-character", integer(m_staticDurationPerCharacter) },
        { "min-static-text-duration", integer(m_minStaticTextDuration) },
    });
}

// Stores names only, so a misspelt font goes unnoticed here and shows up when loadFonts() looks it
// up.
void GameConfig::loadFontNode(const ZAMLNode& node)
{
    applyKeys(node, {
        { "widget", plain(m_widgetTextFontName) },
        { "static-text", plain(m_staticTextFontName) },
        { "animated-text", plain(m_animatedTextFontName) },
        { "creature-text", plain(m_creatureNameFontName) },
    });
}

void GameConfig::loadFonts()
{
    m_creatureNameFont = g_fonts.getFont(m_creatureNameFontName);
    m_animatedTextFont = g_fonts.getFont(m_animatedTextFontName);
    m_staticTextFont = g_fonts.getFont(m_staticTextFontName);
    m_widgetTextFont = g_fonts.getFont(m_widgetTextFontName);
    // If the widget font is not found, the font manager keeps the default it already has.
    if (m_widgetTextFont)
        g_fonts.setDefaultWidgetFont(m_widgetTextFont);
}

// Releases only this object's references: the default widget font handed to the font manager is
// not taken back here. The name getters below return an empty string from now on, while the
// configured names allow loadFonts() to run again.
void GameConfig::terminate()
{
    m_creatureNameFont = nullptr;
    m_animatedTextFont = nullptr;
    m_staticTextFont = nullptr;
    m_widgetTextFont = nullptr;
}

std::string GameConfig::getCreatureNameFontName() const { return fontName(m_creatureNameFont); }
std::string GameConfig::getAnimatedTextFontName() const { return fontName(m_animatedTextFont); }
std::string GameConfig::getStaticTextFontName() const { return fontName(m_staticTextFont); }
std::string GameConfig::getWidgetTextFontName() const { return fontName(m_widgetTextFont); }
