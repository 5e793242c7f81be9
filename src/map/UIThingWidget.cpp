/*
 * Draws a widget around the one thing that shownThing supplies; with no thing, or a hidden one,
 * the image, border, icon and text are still drawn.
 */
#include "map/UIThingWidget.h"

#include <algorithm>

#include "assets/GameConfig.h"
#include "game/Thing.h"
#include "graphics/DrawPoolManager.h"
#include "zaml/ZAMLNode.h"

void UIThingWidget::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND)
        return;
    if (m_backgroundColor.aF() > 0.003f)
        drawBackground(m_rect);
    drawImage(m_rect);
    if (Thing* thing = shownThing(); thing && m_thingVisible)
        drawShownThing(*thing);
    drawBorder(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
}

void UIThingWidget::drawThing(Thing& thing)
{
    const int spriteSize = g_gameConfig.getSpriteSize();
    // An item's exact size is that of its current pattern and phase; an
    // effect's and a missile's that of their first.
    const int size = std::max(spriteSize, thing.getExactSize());
    // The thing is drawn into a square buffer first, and the release then places that square in
    // the padding rect.
    g_drawPool.bindFrameBuffer(Size(size, size));
    const ThingType& type = *thing.getThingType();
    // With a sprite size of 32 and an exact size of 64, the thing is drawn at 32 plus its
    // displacement on both axes.
    thing.draw(Point(size - spriteSize + type.getDisplacementX(), size - spriteSize + type.getDisplacementY()), true, nullptr);
    g_drawPool.releaseFrameBuffer(getPaddingRect());
}

// The result tells whether the key was taken; visibleKey lets a subclass use its own name, as
// UIMissile does with missile-visible.
bool UIThingWidget::applyThingStyleKey(const ZAMLNode& node, std::string_view visibleKey)
{
    const std::string& tag = node.tag();
    if (tag == visibleKey)
        m_thingVisible = node.value<bool>();
    else if (tag == "virtual")
        m_virtual = node.value<bool>();
    else if (tag == "show-id")
        m_showId = node.value<bool>();
    else
        return false;
    return true;
}
