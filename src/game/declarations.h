/*
 * Lets headers of the game layer name each other's classes and hold them through shared pointers
 * without including the full definitions, which also allows classes to refer to each other in a
 * cycle. A shared pointer to an incomplete class can be declared, copied and stored, but creating
 * the object or reaching its members needs the class's own header. The vectors at the end hold
 * shared pointers, so a list keeps its elements alive for as long as it holds them.
 */
#pragma once

#include <memory>
#include <vector>

// The classes of the game layer (game state, map and view, game protocol)
// and the shared pointers they are held by. Back references are weak.

class AttachableObject;
class AttachedEffect;
class Thing;
// A declaration like this one tells nothing of base classes, so code that converts an ItemPtr to a
// ThingPtr must include the header that defines Item.
class Item;
class Container;
class Creature;
class Player;
class Npc;
class Monster;
class LocalPlayer;
class Effect;
class Missile;
class AnimatedText;
class StaticText;
class Tile;
class Map;
class MapView;
class LightView;
class Minimap;
class ServerSession;

class UIItem;
class UICreature;
class UIEffect;
class UIMissile;
class UISprite;
class UIMap;
class UIMinimap;
class UIProgressRect;
class UIGraph;
class UIMapAnchorLayout;

using AttachableObjectPtr = std::shared_ptr<AttachableObject>;
using AttachedEffectPtr = std::shared_ptr<AttachedEffect>;
using ThingPtr = std::shared_ptr<Thing>;
using ItemPtr = std::shared_ptr<Item>;
using ContainerPtr = std::shared_ptr<Container>;
using CreaturePtr = std::shared_ptr<Creature>;
using PlayerPtr = std::shared_ptr<Player>;
using NpcPtr = std::shared_ptr<Npc>;
using MonsterPtr = std::shared_ptr<Monster>;
using LocalPlayerPtr = std::shared_ptr<LocalPlayer>;
using EffectPtr = std::shared_ptr<Effect>;
using MissilePtr = std::shared_ptr<Missile>;
using AnimatedTextPtr = std::shared_ptr<AnimatedText>;
using StaticTextPtr = std::shared_ptr<StaticText>;
using TilePtr = std::shared_ptr<Tile>;
using MapViewPtr = std::shared_ptr<MapView>;
using LightViewPtr = std::shared_ptr<LightView>;
using ServerSessionPtr = std::shared_ptr<ServerSession>;

using UIItemPtr = std::shared_ptr<UIItem>;
using UICreaturePtr = std::shared_ptr<UICreature>;
using UIEffectPtr = std::shared_ptr<UIEffect>;
using UIMissilePtr = std::shared_ptr<UIMissile>;
using UISpritePtr = std::shared_ptr<UISprite>;
using UIMapPtr = std::shared_ptr<UIMap>;
using UIMinimapPtr = std::shared_ptr<UIMinimap>;
using UIProgressRectPtr = std::shared_ptr<UIProgressRect>;
using UIGraphPtr = std::shared_ptr<UIGraph>;
using UIMapAnchorLayoutPtr = std::shared_ptr<UIMapAnchorLayout>;

using ThingList = std::vector<ThingPtr>;
using ItemVector = std::vector<ItemPtr>;
using CreatureVector = std::vector<CreaturePtr>;
using TileList = std::vector<TilePtr>;
