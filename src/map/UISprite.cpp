/*
 * Makes the texture when the id is set, not when it is drawn, so drawSelf only lays the finished
 * texture between the widget's image and its border, icon and text.
 */
#include "map/UISprite.h"

#include "assets/SpriteManager.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/Texture.h"
#include "zaml/ZAMLNode.h"

void UISprite::setSpriteId(int id)
{
    if (!g_sprites.isLoaded())
        return;
    // Narrowed before the zero test, so 65536 becomes 0 and clears the sprite just as id 0 does.
    m_spriteId = uint16_t(id);
    if (m_spriteId == 0) {
        m_sprite.reset();
        return;
    }
    const ImagePtr image = g_sprites.getSpriteImage(m_spriteId);
    m_sprite = image ? std::make_shared<Texture>(image, false, false) : nullptr;
}

void UISprite::clearSprite()
{
    if (!g_sprites.isLoaded())
        return;
    m_spriteId = 0;
    m_sprite.reset();
}

void UISprite::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND)
        return;
    if (m_backgroundColor.aF() > 0.003f)
        drawBackground(m_rect);
    drawImage(m_rect);
    if (m_spriteVisible && m_sprite)
        g_drawPool.addTexturedRect(getPaddingRect(), m_sprite, Rect(Point(0, 0), m_sprite->getSize()), m_spriteColor);
    drawBorder(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
}

void UISprite::onStyleApply(std::string_view styleName, const ZAMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    // A sprite-id applied while no sprite set is loaded is dropped, not remembered for later;
    // colour and visibility are kept either way.
    for (const ZAMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        if (tag == "sprite-id")
            setSpriteId(node->value<int>());
        else if (tag == "sprite-visible")
            m_spriteVisible = node->value<bool>();
        else if (tag == "sprite-color")
            m_spriteColor = node->value<Color>();
    }
}
