#include "assets/ThingType.h"

#include "core/Clock.h"

#include <array>
#include <thread>
#include <utility>

ThingType::ThingType() : ThingType(std::pmr::new_delete_resource()) {}

ThingType::ThingType(std::pmr::memory_resource* parts) : m_spritesIndex(SpriteIdList::allocator_type(parts)), m_lastTimeUsage(g_clock.millis())
{
}

ThingType::~ThingType()
{
    dropPart(m_animator);
    dropPart(m_idleAnimator);
    dropPart(m_details);
}

const ThingType::Details& ThingType::details() const
{
    static const Details none;
    return m_details ? *m_details : none;
}

ThingType::Details& ThingType::editDetails()
{
    return m_details ? *m_details : renewPart(m_details);
}

ThingType::TextureLock::TextureLock(const ThingType& type) : m_flag(type.m_textureLocked)
{
    // Held for a few instructions only: a waiter gives its time slice away.
    while (m_flag.exchange(true, std::memory_order_acquire))
        std::this_thread::yield();
}

ThingType::TextureLock::~TextureLock() { m_flag.store(false, std::memory_order_release); }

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
    if (details().npcData.empty())
        return 0;
    // Each price counts as a signed 32-bit value; the sum is kept in 64 bits,
    // so that a few dear items do not wrap it, and the mean fits 32 again.
    int64_t sum = 0;
    for (const NPCData& npc : details().npcData)
        sum += static_cast<int32_t>(npc.buyPrice);
    return static_cast<int32_t>(sum / static_cast<int64_t>(details().npcData.size()));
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
    TextureLock lock(*this);
    return !m_phaseTextures.empty() && m_phaseTextures.front().texture != nullptr;
}

void ThingType::unload()
{
    TextureLock lock(*this);
    m_phaseTextures.clear();
}

void ThingType::setPhaseTexture(int phase, std::shared_ptr<Texture> texture)
{
    TextureLock lock(*this);
    if (phase < 0 || phase >= m_animationPhases)
        return;
    if (m_phaseTextures.empty())
        m_phaseTextures.resize(m_animationPhases);
    m_phaseTextures[phase].texture = std::move(texture);
}

int64_t ThingType::getLastTimeUsage() const { return g_clock.millis() - m_lastTimeUsage.load(std::memory_order_relaxed); }

void ThingType::restartLastTimeUsage() { m_lastTimeUsage.store(g_clock.millis(), std::memory_order_relaxed); }

size_t ThingType::getPhaseTextureCount() const { return m_animationPhases; }
