#pragma once

#include "map/UIThingWidget.h"

// One magic effect, drawn on its own. No change raises an event. Lua thread
// only, like every widget.
class UIEffect : public UIThingWidget
{
public:
    void onStyleApply(std::string_view styleName, const ZAMLNodePtr& styleNode) override;

    // 0 empties the widget; any other id makes an effect when there is none
    // and goes to it when it names an effect type (else the effect keeps its
    // id, 0 for a new one).
    void setEffectId(int id);
    void setEffect(const EffectPtr& effect) { m_effect = effect; }
    void clearEffect() { m_effect.reset(); }
    void setEffectVisible(bool visible) { m_thingVisible = visible; }

    const EffectPtr& getEffect() const { return m_effect; }
    int getEffectId() const;
    bool isEffectVisible() const { return m_thingVisible; }

private:
    Thing* shownThing() const override;

    EffectPtr m_effect;
};
