/*
 * Draws a widget's particle effects over its own picture, in the foreground pool only. Style keys
 * or direct calls append effects to a list, and each foreground drawing renders that list in order
 * from one shared origin.
 */
#include "ui/UIParticles.h"

#include "graphics/DrawPoolManager.h"
#include "graphics/ParticleManager.h"
#include "zaml/ZAMLNode.h"

void UIParticles::addEffect(const std::string& name)
{
    if (ParticleEffectPtr effect = g_particles.createEffect(name)) {
        m_effects.push_back(std::move(effect));
        g_drawPool.repaint(DrawPoolType::FOREGROUND);
    }
}

void UIParticles::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND)
        return;
    UIWidget::drawSelf(drawPane);

    const Rect oldClipRect = g_drawPool.getClipRect();
    g_drawPool.setClipRect(getPaddingRect());
    // The translation that follows lasts until the pop, so it moves only these effects. For a rect
    // at left 10, top 20, sized 200 by 100, fractions (0.5, 0.25) give the origin (110, 45), and
    // (0.5, -1) gives (110, -80).
    g_drawPool.pushTransformMatrix();
    // Either fraction non-negative places the origin by the fractions.
    if (m_referencePos.x >= 0.f || m_referencePos.y >= 0.f)
        g_drawPool.translate(PointF(float(m_rect.left()) + m_referencePos.x * float(m_rect.width()),
                                    float(m_rect.top()) + m_referencePos.y * float(m_rect.height())));
    else
        g_drawPool.translate(Point((m_rect.left() + m_rect.right()) / 2, (m_rect.top() + m_rect.bottom()) / 2));
    for (const ParticleEffectPtr& effect : m_effects)
        effect->render();
    g_drawPool.popTransformMatrix();
    g_drawPool.setClipRect(oldClipRect);
}

void UIParticles::onStyleApply(std::string_view styleName, const ZAMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for (const ZAMLNodePtr& node : styleNode->children()) {
        if (node->tag() == "effect")
            addEffect(node->value<std::string>());
        else if (node->tag() == "reference-pos")
            setReferencePos(node->value<PointF>());
    }
}
