/*
 * Range-checks and writes the feature bits, and chooses between catalog and legacy assets.
 */
#include "assets/GameGeneration.h"

#include <stdexcept>

constinit GameGeneration g_gameGeneration;

void GameGeneration::checkFeature(Zan::GameFeature feature)
{
    if (feature >= FeatureCount)
        throw std::out_of_range("invalid bitset position");
}

void GameGeneration::setFeature(Zan::GameFeature feature, bool enabled)
{
    // Checked before the shift and the index, so a refused number changes nothing.
    checkFeature(feature);
    // Feature 69 is bit 5 of word 1.
    const uint64_t bit = uint64_t{1} << (feature % 64);
    if (enabled)
        m_features[feature / 64] |= bit;
    else
        m_features[feature / 64] &= ~bit;
}

bool GameGeneration::isUsingProtobuf() const
{
    return m_protocolVersion >= 1281 && !getFeature(Zan::GameLegacyAssets);
}
