#pragma once

#include <memory>
#include <string>
#include <vector>

#include "graphics/ParticleSystem.h"
#include "lua/LuaObject.h"

class ZAMLNode;
using ZAMLNodePtr = std::shared_ptr<ZAMLNode>;

// A named group of particle systems read from an "Effect" node; its "System"
// children are instantiated each time an effect is created. Scripts see it
// through getName and getDescription.
class ParticleEffectType : public LuaObject
{
public:
    ~ParticleEffectType() override = default;

    void load(const ZAMLNodePtr& node);

    const std::string& getName() const { return m_name; }
    const std::string& getDescription() const { return m_description; }
    const ZAMLNodePtr& getNode() const { return m_node; }

private:
    std::string m_name;
    std::string m_description;
    ZAMLNodePtr m_node;
};

using ParticleEffectTypePtr = std::shared_ptr<ParticleEffectType>;

// A running effect. Created, updated and drawn on the draw thread.
class ParticleEffect
{
public:
    // Throws stdext::exception for an empty type or a bad system node.
    void load(const ParticleEffectTypePtr& effectType);
    // Records every system into the calling thread's current draw pool.
    void render() const;

    bool hasFinished() const { return m_systems.empty(); }
    const ParticleEffectTypePtr& getEffectType() const { return m_effectType; }
    std::vector<ParticleSystemPtr>& getSystems() { return m_systems; }
    const std::vector<ParticleSystemPtr>& getSystems() const { return m_systems; }

private:
    std::vector<ParticleSystemPtr> m_systems;
    ParticleEffectTypePtr m_effectType;
};

using ParticleEffectPtr = std::shared_ptr<ParticleEffect>;
