#pragma once

#include <cstdint>

#include "game/declarations.h"
#include "ui/UIWidget.h"

// One sprite of the game's sprite set, by id, stretched over the widget's
// padding rect and tinted with its sprite colour. Lua thread only, like every
// widget; drawSelf runs in the user-interface recording while that thread
// waits.
class UISprite : public UIWidget
{
public:
    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(std::string_view styleName, const ZAMLNodePtr& styleNode) override;

    // Nothing happens while no sprite set is loaded. Otherwise the id is kept
    // (its low 16 bits) and its image becomes the texture; id 0, or an id
    // without an image, leaves no texture.
    void setSpriteId(int id);
    // While a sprite set is loaded: id 0 and no texture.
    void clearSprite();

    uint16_t getSpriteId() const { return m_spriteId; }
    void setSpriteColor(const Color& color) { m_spriteColor = color; }
    const Color& getSpriteColor() const { return m_spriteColor; }
    bool hasSprite() const { return m_sprite != nullptr; }
    bool isSpriteVisible() const { return m_spriteVisible; }

private:
    TexturePtr m_sprite;
    uint16_t m_spriteId = 0;
    Color m_spriteColor = Color::white;
    bool m_spriteVisible = true;
};
