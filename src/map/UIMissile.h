#pragma once

#include "game/GameConst.h"
#include "map/UIThingWidget.h"

// One missile, drawn on its own, facing its direction. No change raises an
// event. Lua thread only, like every widget.
class UIMissile : public UIThingWidget
{
public:
    void onStyleApply(std::string_view styleName, const ZAMLNodePtr& styleNode) override;

    // 0 empties the widget; any other id makes a missile when there is none,
    // gives it the id when it names a missile type (else 0) and turns it south.
    void setMissileId(int id);
    void setMissile(const MissilePtr& missile) { m_missile = missile; }
    void clearMissile() { m_missile.reset(); }
    void setMissileVisible(bool visible) { m_thingVisible = visible; }
    // The missile's direction and pattern; nothing without a missile.
    void setDirection(Zan::Direction direction);

    const MissilePtr& getMissile() const { return m_missile; }
    int getMissileId() const;
    bool isMissileVisible() const { return m_thingVisible; }
    // The invalid direction without a missile.
    Zan::Direction getDirection() const;

private:
    Thing* shownThing() const override;

    MissilePtr m_missile;
};
