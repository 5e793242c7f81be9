// A creature in pictures: the body with mount, addons, colours, bounce, jump
// and shader; the marked and highlight overlays; the squares around it; the
// name, bars and icons above it; its light; and the creature inside a widget.
#include "game/Creature.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/GraphicalApplication.h"
#include "assets/GameConfig.h"
#include "core/Clock.h"
#include "game/CreatureSpriteSize.h"
#include "game/Game.h"
#include "game/LocalPlayer.h"
#include "game/StaticText.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/Painter.h"
#include "graphics/ShaderManager.h"
#include "map/Map.h"
#include "map/MapView.h"
#include "ui/UIWidget.h"

namespace {

Point scaled(const Point& p, float scale) { return Point(int(float(p.x) * scale), int(float(p.y) * scale)); }

const Color CoveredColor(0x60, 0x60, 0x60);
const Color NpcColor(0x66, 0xCC, 0xFF);
const Color ManaColor(0x00, 0x00, 0xFF);

// The information above a creature, in pixels. Its anchor is the middle of
// the sprite's width, just above its top; the bars are centred on it with a
// filled part of BarFill pixels inside a black frame BarFrame pixels wide,
// and the name sits NameLift pixels higher (also the gap the two keep at a
// view's edge).
constexpr int InformationAnchorX = 16;
constexpr int InformationAnchorY = -2;
constexpr int BarWidth = 27;
constexpr int BarHeight = 4;
constexpr int BarFill = 25;
constexpr int BarFrame = 1;
constexpr int NameLift = 12;
// The creature's own text starts this far under the bars' line.
constexpr int TextDrop = 15;
// The typing icon: right of the name, a little above it.
constexpr float TypingIconGap = 2.f;
constexpr int TypingIconLift = 4;

// Where an icon goes from the top left of the lowest bar.
struct IconPlace
{
    float right;
    int down;
};
// The skull and the creature's icon share a place; the emblem and the type
// go a row lower.
constexpr IconPlace SkullPlace{ 25.5f, 5 };
constexpr IconPlace ShieldPlace{ 13.5f, 5 };
constexpr IconPlace EmblemPlace{ 25.5f, 16 };
constexpr IconPlace TypePlace{ 37.5f, 16 };

} // namespace

int Creature::getExactSize(int /*layer*/, int /*xPattern*/, int /*yPattern*/, int /*zPattern*/, int /*animationPhase*/)
{
    if (m_exactSize != 0)
        return m_exactSize;

    const int size = creatureSpriteSize();
    const ThingTypePtr& type = getThingType();
    int exact = 0;
    if (m_outfit.getCategory() == ThingCategoryCreature) {
        const int zPattern = m_outfit.getMount() != 0 ? std::min(1, std::max(0, type->getNumPatternZ() - 1)) : 0;
        const int rows = type->getNumPatternY();
        const int layers = std::max(1, type->getLayers());
        for (int y = 0; y < rows; ++y) {
            if (y > 0 && !(m_outfit.getAddons() & (1 << (y - 1))))
                continue;
            for (int layer = 0; layer < layers; ++layer)
                exact = std::max(exact, type->getExactSize(layer, 0, y, zPattern, 0));
        }
    } else {
        exact = type->getExactSize(0, 0, 0, 0, 0);
    }
    // A frame not built yet measures 0: asked again next time.
    if (exact == 0)
        return size;
    m_exactSize = std::max(exact, size);
    return m_exactSize;
}

int Creature::getCurrentAnimationPhase(bool mount)
{
    if (!canAnimate())
        return 0;
    const ThingTypePtr& type = mount ? typeOf(m_outfit.getMount(), ThingCategoryCreature) : getThingType();

    // Idle phases come before the walking ones only beside a moving
    // animation: a type whose one group counts as idle walks on its own
    // phases, as a type without animators does.
    Animator* idle = type->getIdleAnimator();
    if (idle && type->getAnimator()) {
        if (m_walk.footStep == 0)
            return idle->getPhase();
        return idle->getAnimationPhases() + m_walk.footStep - 1;
    }

    if (type->isAnimateAlways()) {
        const Animator* animator = type->getAnimator();
        const int phases = animator ? animator->getAnimationPhases() : type->getAnimationPhases();
        // A type that says it always animates but has no phase shows its first.
        if (phases <= 0)
            return 0;
        const int ticksPerPhase = std::max(1, 1000 / phases);
        const int64_t now = g_clock.millis();
        g_drawPool.noteChangeAt((now / ticksPerPhase + 1) * ticksPerPhase);
        return int((now % (int64_t(phases) * ticksPerPhase)) / ticksPerPhase);
    }

    if (isDisabledWalkAnimation())
        return 0;
    // The feet count up to the phase count itself, one past the type's last
    // phase wherever the standing pose is not set apart (one or two phases,
    // or animation blocks without an idle group); that step wraps to the
    // first phase instead of asking for a picture the type lacks, which drew
    // nothing and left the creature invisible for part of every step.
    const int phases = type->getAnimationPhases();
    return phases > 0 ? m_walk.footStep % phases : 0;
}

void Creature::draw(const Point& dest, bool drawThings, LightView* /*lightView*/)
{
    if (!drawThings || (isInvisible() && !isPlayer()) || !canDraw(Color::white))
        return;
    // A step or a jump moves the creature every frame.
    if (isWalking() || isJumping())
        g_drawPool.noteChangeAt(g_clock.millis());

    const float scale = g_drawPool.getScaleFactor();
    const int lineWidth = std::max(1, int(2.f * scale));
    const Point displacement = getDisplacement();
    if (m_showTimedSquare) {
        const Point corner = dest + scaled(m_walk.offset - displacement + 2, scale);
        const int side = int(28.f * scale);
        g_drawPool.addBoundingRect(Rect(corner, Size(side, side)), m_timedSquareColor, uint16_t(lineWidth));
    }
    if (m_showStaticSquare) {
        const Point corner = dest + scaled(m_walk.offset - displacement, scale);
        const int side = int(float(creatureSpriteSize()) * scale);
        g_drawPool.addBoundingRect(Rect(corner, Size(side, side)), m_staticSquareColor, uint16_t(lineWidth));
    }

    const Point point = dest + scaled(m_walk.offset, scale);
    g_drawPool.setDrawScale(getScaleFactor() + (scale - 1.f));
    internalDraw(point, Color::white);
    if (isMarked())
        internalDraw(point, getMarkedColor());
    else if (isHighlighted())
        internalDraw(point, getHighlightColor());
    g_drawPool.setDrawScale(scale);
}

void Creature::internalDraw(Point dest, const Color& color)
{
    const bool overlay = color.rgba() != Color::white.rgba();
    if (overlay) {
        // A solid silhouette: every texel that shows takes the colour.
        if (g_painter)
            g_drawPool.setShaderProgram(g_painter->replaceColorProgram());
    } else {
        drawAttachedEffect(dest, nullptr, false);
    }

    if (!isOwnerHidden()) {
        const float scale = g_drawPool.getScaleFactor();
        const ThingTypePtr& type = getThingType();
        if (m_outfit.getCategory() == ThingCategoryCreature) {
            if (m_outfit.getMount() != 0) {
                const ThingTypePtr& mountType = typeOf(m_outfit.getMount(), ThingCategoryCreature);
                dest -= scaled(mountType->getDisplacement(), scale);
                const bool mountShader = !overlay && m_mountShaderId != 0;
                if (mountShader)
                    g_drawPool.setShaderProgram(g_shaders.getShaderById(m_mountShaderId));
                mountType->draw(dest, 0, m_patternX, 0, 0, getCurrentAnimationPhase(true), color, true, nullptr, m_placement);
                if (mountShader)
                    g_drawPool.resetShader();
            }
            dest += scaled(type->getDisplacement(), scale);

            if (isJumping()) {
                dest -= Point(int(std::round(scale * m_jumpOffset.x)), int(std::round(scale * m_jumpOffset.y)));
            } else if (m_bounce.height != 0 && m_bounce.speed != 0) {
                const float period = m_bounce.speed;
                const float elapsed = float(g_clock.millis() % m_bounce.speed);
                g_drawPool.noteChangeAt(g_clock.millis());
                const int offset = int(std::abs(period / 2.f - elapsed) / period * float(m_bounce.height) * scale +
                                       float(m_bounce.minHeight) * scale);
                dest -= offset;
            }

            const int phase = getCurrentAnimationPhase(false);
            const PainterShaderProgramPtr shader = m_shaderId != 0 ? g_shaders.getShaderById(m_shaderId) : nullptr;
            const bool ownFrameBuffer = !overlay && shader && shader->useFramebuffer();

            const auto drawLayers = [&](const Point& p) {
                const int rows = type->getNumPatternY();
                for (int y = 0; y < rows; ++y) {
                    if (y > 0 && !(m_outfit.getAddons() & (1 << (y - 1))))
                        continue;
                    if (!overlay && shader && !ownFrameBuffer)
                        g_drawPool.setShaderProgram(shader);
                    type->draw(p, 0, m_patternX, y, m_patternZ, phase, color, true, nullptr, m_placement);
                    if (m_drawOutfitColor && !overlay && type->getLayers() > 1) {
                        type->draw(p, 4, m_patternX, y, m_patternZ, phase, m_outfit.getHeadColor(), true, nullptr, m_placement);
                        type->draw(p, 1, m_patternX, y, m_patternZ, phase, m_outfit.getBodyColor(), true, nullptr, m_placement);
                        type->draw(p, 2, m_patternX, y, m_patternZ, phase, m_outfit.getLegsColor(), true, nullptr, m_placement);
                        type->draw(p, 3, m_patternX, y, m_patternZ, phase, m_outfit.getFeetColor(), true, nullptr, m_placement);
                    }
                    if (!overlay && shader && !ownFrameBuffer)
                        g_drawPool.resetShader();
                }
            };

            if (ownFrameBuffer) {
                // The program works on a square picture around the outfit.
                const int side = int(float(std::max(type->getWidth() * type->getHeight(), 2) * creatureSpriteSize()) * scale);
                const int inset = int(float(getExactSize()) * scale);
                const int u = int(float(side - inset) * 0.5f);
                g_drawPool.bindFrameBuffer(Size(side, side));
                g_drawPool.setShaderProgram(shader);
                drawLayers(Point(u, u));
                g_drawPool.releaseFrameBuffer(Rect(dest - u, Size(side, side)));
                g_drawPool.resetShader();
            } else {
                drawLayers(dest);
            }
        } else {
            // An item or effect look animates on its own clock.
            const bool effectLook = m_outfit.getCategory() == ThingCategoryEffect;
            int phases = type->getAnimationPhases();
            int ticks = g_gameConfig.getItemTicksPerFrame();
            if (effectLook) {
                ticks = g_gameConfig.getInvisibleTicksPerFrame();
                phases = phases < 4 ? 1 : phases - 2;
            }
            int elapsedPhase = 0;
            if (phases >= 2 && ticks > 0) {
                const int64_t now = g_clock.millis();
                g_drawPool.noteChangeAt((now / ticks + 1) * ticks);
                elapsedPhase = int((now % (int64_t(ticks) * phases)) / ticks);
            }
            const int phase = effectLook ? std::min(phases, elapsedPhase + 1) : elapsedPhase;
            type->draw(dest - scaled(type->getDisplacement(), scale), 0, 0, 0, 0, phase, color, true, nullptr, m_placement);
        }
    }

    if (overlay) {
        if (g_painter)
            g_drawPool.resetShader();
    } else {
        drawAttachedEffect(dest, nullptr, true);
        drawAttachedParticlesEffect(dest);
    }
}

void Creature::drawOutfit(const Rect& destRect, uint8_t size, bool center)
{
    if (!canDraw(Color::white))
        return;
    const int sprite = creatureSpriteSize();
    const int exact = getExactSize();
    int side = exact;
    if (size != 0)
        side = std::max(exact * size / 100, 2 * sprite * size / 100);
    if (side <= 0)
        return;

    g_drawPool.bindFrameBuffer(Size(side, side));
    Point point(side - sprite + getDisplacementX(), side - sprite + getDisplacementY());
    if (center)
        point /= 2;
    internalDraw(point, Color::white);
    if (isMarked())
        internalDraw(point, getMarkedColor());
    else if (isHighlighted())
        internalDraw(point, getHighlightColor());
    g_drawPool.releaseFrameBuffer(destRect);
}

void Creature::drawInformation(const MapDrawInfo& mapRect, const Point& dest, uint32_t drawFlags)
{
    if (!(drawFlags & (DrawBars | DrawNames | DrawManaBar)))
        return;
    if (m_healthPercent == 0 || (isInvisible() && !isPlayer()) || !mapRect.isInRange(getPosition()))
        return;

    if (g_gameConfig.isDrawingInformationByWidget()) {
        if (m_widgetInformation)
            m_widgetInformation->draw(mapRect.rect, DrawPoolType::FOREGROUND);
        return;
    }

    Point anchor = informationAnchor(mapRect, dest);
    const float informationScale = g_app.getCreatureInformationScale();
    const bool scaledInformation = informationScale != 1.f && informationScale > 0.f;
    if (scaledInformation)
        anchor = Point(int(float(anchor.x) / informationScale), int(float(anchor.y) / informationScale));

    const Color fillColor = informationFillColor();
    const Size nameSize = m_name.getTextSize();
    const Size nameBox(std::max(0, nameSize.width()), std::max(0, nameSize.height()));
    Rect bars, nameRect;
    placeInformation(mapRect, anchor, nameBox, !scaledInformation, bars, nameRect);

    Rect iconBar = bars;
    if (drawFlags & DrawBars)
        iconBar = drawInformationBars(bars, fillColor, (drawFlags & DrawManaBar) != 0);
    if (drawFlags & DrawNames)
        drawNameAndText(anchor, nameRect, fillColor);
    drawInformationIcons(iconBar, anchor, nameRect, nameBox.width());
}

Point Creature::informationAnchor(const MapDrawInfo& mapRect, const Point& dest)
{
    const Point displacement = g_game.getFeature(Zan::GameNegativeOffset) ? Point(0, 0) : getDisplacement();
    const int elevation = -getDrawElevation();
    const float s = mapRect.scaleFactor;
    const Rect& view = mapRect.rect;
    const Point& offset = mapRect.drawOffset;
    const int liftX = m_walk.offset.x + InformationAnchorX + elevation - displacement.x - int(std::round(m_jumpOffset.x));
    const int liftY = m_walk.offset.y + elevation - displacement.y + InformationAnchorY - int(std::round(m_jumpOffset.y));
    return Point(view.left() + int(float(dest.x - offset.x + int(float(liftX) * s)) * mapRect.horizontalStretchFactor),
                 view.top() + int(float(dest.y - offset.y + int(float(liftY) * s)) * mapRect.verticalStretchFactor));
}

Color Creature::informationFillColor() const
{
    if (m_covered)
        return CoveredColor;
    if (g_game.getFeature(Zan::GameNpcInformationColor) && isNpc() && m_healthPercent == 100)
        return NpcColor;
    return m_informationColor;
}

void Creature::placeInformation(const MapDrawInfo& mapRect, const Point& anchor, const Size& nameBox, bool keepInView,
                                Rect& bars, Rect& nameRect)
{
    const bool cropAdjusted = g_gameConfig.isAdjustCreatureInformationBasedCropSize();
    const int cropOffset = cropAdjusted ? getExactSize() - nameBox.height() : 0;
    const int nameLift = cropAdjusted ? getExactSize() : NameLift;
    bars = Rect(int(float(anchor.x) - BarWidth / 2.f), anchor.y - cropOffset, BarWidth, BarHeight);
    nameRect = Rect(int(float(anchor.x) - float(nameBox.width()) / 2.f), anchor.y - nameLift, nameBox.width(), nameBox.height());
    if (!keepInView)
        return;
    // Pushed against an edge of the view, the bars and the name keep their
    // gap by moving apart from that edge.
    const Rect& view = mapRect.rect;
    const float s = mapRect.scaleFactor;
    bars.moveInside(view);
    nameRect.moveInside(view);
    const int gap = isLocalPlayer() ? int(2.f * s * float(int(float(NameLift) * s))) : int(float(NameLift) * s);
    if (nameRect.top() == view.top())
        bars.moveTop(nameRect.top() + gap);
    if (bars.bottom() == view.bottom())
        nameRect.moveTop(bars.top() - gap);
}

Rect Creature::drawInformationBars(const Rect& bars, const Color& fillColor, bool withMana)
{
    // A bar: its black frame, filled `width` pixels from the left.
    const auto bar = [](const Rect& frame, int width, const Color& color) {
        g_drawPool.addFilledRect(frame, Color::black);
        g_drawPool.addFilledRect(Rect(frame.left() + BarFrame, frame.top() + BarFrame, width, frame.height() - 2 * BarFrame), color);
    };
    bar(bars, std::min(BarFill, int(float(m_healthPercent) * (float(BarFill) / 100.f))), fillColor);
    if (!withMana || !isLocalPlayer())
        return bars;

    const auto* player = static_cast<const LocalPlayer*>(this);
    Rect manaBars = bars;
    // Right under the health bar, on the next row.
    manaBars.moveTop(bars.bottom() + 1);
    const uint32_t maxMana = player->getMaxMana();
    int manaWidth = BarFill;
    if (maxMana != 0)
        manaWidth = int(std::min<uint64_t>(BarFill, uint64_t(BarFill) * player->getMana() / maxMana));
    bar(manaBars, manaWidth, ManaColor);
    return manaBars;
}

void Creature::drawNameAndText(const Point& anchor, const Rect& nameRect, const Color& fillColor)
{
    m_name.draw(nameRect, fillColor);
    if (m_text && m_text->hasText()) {
        // In a rectangle of its own size right under the bars' line,
        // centred on the creature: not the floating static-text place.
        const Size textSize = m_text->getCachedText().getTextSize();
        m_text->drawTextIn(Rect(Point(anchor.x - textSize.width() / 2, anchor.y + TextDrop), textSize));
    }
}

void Creature::drawInformationIcons(const Rect& iconBar, const Point& anchor, const Rect& nameRect, int nameWidth)
{
    const auto icon = [&](const TexturePtr& texture, const IconPlace& place) {
        if (texture)
            g_drawPool.addTexturedPos(Point(int(float(iconBar.left()) + place.right), iconBar.top() + place.down), texture);
    };
    if (m_skull != 0)
        icon(m_skullTexture, SkullPlace);
    if (m_shield != 0 && m_showShieldTexture)
        icon(m_shieldTexture, ShieldPlace);
    if (m_emblem != 0)
        icon(m_emblemTexture, EmblemPlace);
    if (m_type != 255)
        icon(m_typeTexture, TypePlace);
    if (m_icon != 0)
        icon(m_iconTexture, SkullPlace);
    if (g_gameConfig.isDrawingTyping() && m_typing && m_typingIconTexture)
        g_drawPool.addTexturedPos(Point(int(float(nameWidth) / 2.f + float(anchor.x) + TypingIconGap),
                                        nameRect.top() - TypingIconLift),
                                  m_typingIconTexture);
}

void Creature::drawLight(const Point& dest, LightView* lightView)
{
    if (!lightView)
        return;
    Light light = getLight();
    if (isLocalPlayer() && (g_map.getLight().intensity < 64 || m_position.z > g_gameConfig.getMapSeaFloor())) {
        // The player always sees a little around them in the dark.
        if (light.intensity == 0)
            light.intensity = 2;
        if (light.color == 0 || light.color > 215)
            light.color = 215;
    }
    const float scale = g_drawPool.getScaleFactor();
    if (light.intensity > 0)
        ThingType::addLightSource(*lightView, dest + scaled(m_walk.offset + creatureSpriteSize() / 2, scale), light);
    drawAttachedLightEffect(dest + scaled(m_walk.offset, scale), lightView);
}
