/*
 * Sets the one effect a widget shows from an id or a style key, keeping the effect object it
 * already holds when another id arrives.
 */
#include "map/UIEffect.h"

#include "game/Effect.h"
#include "zaml/ZAMLNode.h"

void UIEffect::setEffectId(int id)
{
    if (id == 0) {
        m_effect.reset();
        return;
    }
    if (!m_effect)
        m_effect = std::make_shared<Effect>();
    // The cast keeps the low 16 bits, so 65537 arrives as 1.
    m_effect->setId(uint16_t(id));
}

int UIEffect::getEffectId() const { return m_effect ? int(m_effect->getId()) : 0; }

Thing* UIEffect::shownThing() const { return m_effect.get(); }

void UIEffect::onStyleApply(std::string_view styleName, const ZAMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for (const ZAMLNodePtr& node : styleNode->children()) {
        if (node->tag() == "effect-id")
            setEffectId(node->value<int>());
        else
            applyThingStyleKey(*node, "effect-visible");
    }
}
