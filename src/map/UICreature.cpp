/*
 * Shows a creature inside a widget by keeping a private Creature that belongs to no map tile. The
 * creature is made on first need, by setting or asking for an outfit, and until then nothing is
 * drawn beyond the base widget. Style entries are applied in the order they are written, and
 * outfit entries pass through the same getter and setter as other callers.
 */
#include "map/UICreature.h"

#include "game/Creature.h"
#include "zaml/ZAMLNode.h"

void UICreature::setOutfit(const Outfit& outfit)
{
    if (!m_creature)
        m_creature = std::make_shared<Creature>();
    // Each new outfit also turns the creature south, so a direction set earlier is lost.
    m_creature->setDirection(Zan::South);
    m_creature->setOutfit(outfit);
}

// Not const, because asking for an outfit creates the creature with a default one. After that
// getDirection reports south instead of the invalid direction.
Outfit UICreature::getOutfit()
{
    if (!m_creature)
        setOutfit(Outfit());
    return m_creature->getOutfit();
}

Zan::Direction UICreature::getDirection() const { return m_creature ? m_creature->getDirection() : Zan::InvalidDirection; }

void UICreature::drawSelf(DrawPoolType drawPane)
{
    UIWidget::drawSelf(drawPane);
    if (drawPane != DrawPoolType::FOREGROUND || !m_creature)
        return;
    m_creature->drawOutfit(getPaddingRect(), m_creatureSize, m_centered);
}

void UICreature::onStyleApply(std::string_view styleName, const ZAMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for (const ZAMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        if (tag == "creature-center") {
            m_centered = node->value<bool>();
        } else if (tag == "creature-size") {
            // Narrowed to eight bits, so sizes above 255 wrap: 300 becomes 44.
            m_creatureSize = uint8_t(node->value<int>());
        } else if (tag == "outfit-id") {
            // Changes a copy of the current outfit, so colours from earlier entries survive and
            // the id may come before or after them.
            Outfit outfit = getOutfit();
            outfit.setCategory(ThingCategoryCreature);
            outfit.setId(uint16_t(node->value<int>()));
            setOutfit(outfit);
        } else {
            // A colour part changes only when its index does.
            using Setter = void (Outfit::*)(uint8_t);
            using Getter = uint8_t (Outfit::*)() const;
            // Maps each tag to its getter and setter, so one loop serves all the colour parts.
            const struct
            {
                std::string_view key;
                Getter get;
                Setter set;
            } parts[] = {
                { "outfit-head", &Outfit::getHead, &Outfit::setHead },
                { "outfit-body", &Outfit::getBody, &Outfit::setBody },
                { "outfit-legs", &Outfit::getLegs, &Outfit::setLegs },
                { "outfit-feet", &Outfit::getFeet, &Outfit::setFeet },
            };
            for (const auto& part : parts) {
                if (tag != part.key)
                    continue;
                Outfit outfit = getOutfit();
                const auto index = uint8_t(node->value<int>());
                if ((outfit.*part.get)() != index) {
                    (outfit.*part.set)(index);
                    setOutfit(outfit);
                }
            }
        }
    }
}
