#pragma once

#include <string>
#include <vector>

#include "graphics/ParticleEffect.h"
#include "stdext/Point.h"
#include "ui/UIWidget.h"

// Draws running particle effects clipped to its padding area. The effects'
// origin lies at fractions of the widget's width and height given by the
// reference position, or at the widget's centre while both fractions are
// negative. Lua thread only; the effects advance in the particle manager.
class UIParticles : public UIWidget
{
public:
    // Appends a new effect of that type; an unknown name adds nothing (the
    // particle manager logs why). Effects are never removed.
    void addEffect(const std::string& name);

    void setReferencePos(const PointF& position) { m_referencePos = position; }
    const PointF& getReferencePos() const { return m_referencePos; }
    const std::vector<ParticleEffectPtr>& getEffects() const { return m_effects; }

    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(std::string_view styleName, const ZAMLNodePtr& styleNode) override;

private:
    std::vector<ParticleEffectPtr> m_effects;
    PointF m_referencePos{ -1.f, -1.f };
};
