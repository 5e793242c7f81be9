/*
 * Turns an effect's node into running particle systems in two stages. The type keeps the node at
 * import, and each new effect builds its own systems from it, so effects of one type share no
 * emitters or particles.
 */
#include "graphics/ParticleEffect.h"

#include "stdext/exception.h"
#include "zaml/ZAMLNode.h"

void ParticleEffectType::load(const ZAMLNodePtr& node)
{
    m_node = node->clone();
    for (const auto& child : node->children()) {
        if (child->tag() == "name")
            m_name = child->value<std::string>();
        else if (child->tag() == "description")
            m_description = child->value<std::string>();
        else if (child->tag() == "System") {
            // Emitters are built only when an effect is made; bursts no
            // system can draw are refused now, with the file.
            for (const auto& part : child->children())
                if (part->tag() == "Emitter")
                    ParticleEmitter::checkLimits(part);
        }
    }
}

void ParticleEffect::load(const ParticleEffectTypePtr& effectType)
{
    // An unknown effect name arrives here as a null type, and the throw becomes a logged failure
    // in createEffect.
    if (!effectType || !effectType->getNode())
        throw stdext::exception("effect type not found");
    for (const auto& child : effectType->getNode()->children()) {
        if (child->tag() != "System")
            continue;
        auto system = std::make_shared<ParticleSystem>();
        system->load(child);
        // If a later system throws, those already added stay in this effect, so the caller must
        // discard it.
        m_systems.push_back(std::move(system));
    }
    m_effectType = effectType;
}

void ParticleEffect::render() const
{
    for (const auto& system : m_systems)
        system->render();
}
