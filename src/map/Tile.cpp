#include "map/Tile.h"

namespace {

const std::vector<EffectPtr> s_noEffects;
const std::vector<TilePtr> s_noTiles;

} // namespace

Tile::Tile(const Position& position) : m_position(position) {}

Tile::~Tile() = default;

void Tile::clean() {}
void Tile::addThing(const ThingPtr&, int) {}
bool Tile::removeThing(const ThingPtr&) { return false; }
void Tile::addWalkingCreature(const CreaturePtr& creature) { m_walkingCreatures.push_back(creature); }
void Tile::removeWalkingCreature(const CreaturePtr&) {}
void Tile::addThingFlags(const ThingPtr&) {}
void Tile::rebuildFlags() {}

ThingPtr Tile::getThing(int stackPos) const
{
    if (stackPos < 0 || stackPos >= int(m_things.size()))
        return nullptr;
    return m_things[size_t(stackPos)];
}

int Tile::getThingStackPos(const ThingPtr& thing) const
{
    for (size_t i = 0; i < m_things.size(); ++i)
        if (m_things[i] == thing)
            return int(i);
    return -1;
}

ItemPtr Tile::getGround() const { return nullptr; }
std::vector<ItemPtr> Tile::getItems() const { return {}; }
std::vector<CreaturePtr> Tile::getCreatures() const { return {}; }
const std::vector<EffectPtr>& Tile::getEffects() const { return m_effects ? *m_effects : s_noEffects; }
const std::vector<TilePtr>& Tile::getCoveredNeighbours() const { return m_coveredNeighbours ? *m_coveredNeighbours : s_noTiles; }

ThingPtr Tile::getTopThing() const { return nullptr; }
ThingPtr Tile::getTopLookThing() const { return nullptr; }
ThingPtr Tile::getTopUseThing() const { return nullptr; }
ThingPtr Tile::getTopMoveThing() const { return nullptr; }
ThingPtr Tile::getTopMultiUseThing() const { return nullptr; }
CreaturePtr Tile::getTopCreature(bool) const { return nullptr; }

uint16_t Tile::getGroundSpeed() const { return 100; }
uint8_t Tile::getMinimapColor() const { return 255; }
bool Tile::isWalkable(bool) const { return false; }
bool Tile::hasLargeGround() const { return hasFlag(TileFlagHasLargeGroundBorder); }
bool Tile::isClickable() const { return false; }
bool Tile::blocksFloorView(bool) const { return false; }
bool Tile::isErasable() const { return m_things.empty() && m_walkingCreatures.empty() && (!m_effects || m_effects->empty()); }

void Tile::select(TileSelectType selectType) { m_selectType = selectType; }
void Tile::unselect() { m_selectType = TileSelectNone; }
void Tile::updateSelectedThing(TileSelectType) { m_highlightIndex = -1; }
void Tile::setText(const std::string&, const Color&) {}
std::string Tile::getText() const { return {}; }
void Tile::setTimer(int, const Color&) {}
int Tile::getTimer() const { return 0; }
void Tile::drawThing(const ThingPtr&, const Point&, int, uint8_t&, LightView*) {}
void Tile::drawTexts(Point) {}
void Tile::prepareForView() { m_drawsOwnTop = true; }
void Tile::removeHighlightColor() {}
void Tile::applyHighlightColor() {}
void Tile::renumberStack() {}
void Tile::addEffect(const EffectPtr&) {}
void Tile::scheduleTextTileUpdate(bool) {}
