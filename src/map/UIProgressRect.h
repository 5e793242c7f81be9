#pragma once

#include "game/declarations.h"
#include "ui/UIWidget.h"

// A percentage shown as a rectangle that opens clockwise from the top centre
// like a clock hand (a cooldown): the part not yet swept stays covered by the
// widget's background colour. Lua thread only, like every widget; drawSelf
// runs in the user-interface recording while that thread waits.
class UIProgressRect : public UIWidget
{
public:
    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(std::string_view styleName, const ZAMLNodePtr& styleNode) override;

    // Clamped to 0..100 (NaN gives 0); a change repaints the interface at once.
    void setPercent(float percent);
    float getPercent() const { return m_percent; }

private:
    float m_percent = 0.0f;
};
