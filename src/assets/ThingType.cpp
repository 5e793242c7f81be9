#include "assets/ThingType.h"

#include "core/Clock.h"

#include <array>
#include <utility>

ThingType::ThingType() : m_lastTimeUsage(g_clock.millis()) {}

ThingType::~ThingType() = default;

int ThingType::getAnimationPhases() const
{
    if (m_animator)
        return m_animator->getAnimationPhases();
    return m_animationPhases;
}

int ThingType::getMeanPrice() const
{
    // A few items have a price fixed by the game rather than by merchants.
    static constexpr std::array<std::pair<uint16_t, int>, 3> fixedPrices{ {
        { 3043, 10000 },
        { 3031, 50 },
        { 3035, 50 },
    } };
    for (const auto& [id, price] : fixedPrices)
        if (m_id == id)
            return price;
    if (m_npcData.empty())
        return 0;
    // The sum is kept in 32 bits, as the prices are.
    uint32_t sum = 0;
    for (const NPCData& npc : m_npcData)
        sum += npc.buyPrice;
    return static_cast<int32_t>(sum) / static_cast<int32_t>(m_npcData.size());
}

void ThingType::setPathable(bool pathable)
{
    if (pathable)
        m_flags &= ~thingAttrToFlag(ThingAttrNotPathable);
    else
        m_flags |= thingAttrToFlag(ThingAttrNotPathable);
}

bool ThingType::hasTexture() const
{
    std::lock_guard lock(m_textureMutex);
    return !m_phaseTextures.empty() && m_phaseTextures.front().texture != nullptr;
}

void ThingType::unload()
{
    std::lock_guard lock(m_textureMutex);
    m_phaseTextures.clear();
    m_phaseTextures.resize(m_animationPhases);
}

void ThingType::setPhaseTexture(int phase, std::shared_ptr<Texture> texture)
{
    std::lock_guard lock(m_textureMutex);
    if (phase >= 0 && phase < static_cast<int>(m_phaseTextures.size()))
        m_phaseTextures[phase].texture = std::move(texture);
}

int64_t ThingType::getLastTimeUsage() const { return g_clock.millis() - m_lastTimeUsage.load(std::memory_order_relaxed); }

void ThingType::restartLastTimeUsage() { m_lastTimeUsage.store(g_clock.millis(), std::memory_order_relaxed); }

size_t ThingType::getPhaseTextureCount() const
{
    std::lock_guard lock(m_textureMutex);
    return m_phaseTextures.size();
}
