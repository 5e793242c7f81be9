/*
 * Keeps the one missile that the base widget gets through shownThing, making it on demand and
 * changing it by calls or style keys.
 */
#include "map/UIMissile.h"

#include "game/Missile.h"
#include "zaml/ZAMLNode.h"

void UIMissile::setMissileId(int id)
{
    if (id == 0) {
        m_missile.reset();
        return;
    }
    // A missile already held is changed in place, so one given through setMissile changes for its
    // other holders too.
    if (!m_missile)
        m_missile = std::make_shared<Missile>();
    m_missile->setId(uint16_t(id));
    m_missile->setDirection(Zan::South);
}

int UIMissile::getMissileId() const { return m_missile ? int(m_missile->getId()) : 0; }

void UIMissile::setDirection(Zan::Direction direction)
{
    if (m_missile)
        m_missile->setDirection(direction);
}

Zan::Direction UIMissile::getDirection() const { return m_missile ? m_missile->getDirection() : Zan::InvalidDirection; }

Thing* UIMissile::shownThing() const { return m_missile.get(); }

void UIMissile::onStyleApply(std::string_view styleName, const ZAMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    // Order matters: a direction ahead of missile-id is lost, since setMissileId turns the missile
    // south.
    for (const ZAMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        if (tag == "missile-id")
            setMissileId(node->value<int>());
        else if (tag == "direction")
            setDirection(Zan::Direction(node->value<int>()));
        else
            applyThingStyleKey(*node, "missile-visible");
    }
}
