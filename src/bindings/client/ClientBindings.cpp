#include "bindings/client/ClientBindings.h"

// One straight pass that installs functions only: no constants, no settings,
// nothing conditional. The order is part of the API, and
// tests/bindings/client_rows.txt holds it in full:
//   the singleton tables g_things, g_sprites, g_spriteAppearances, g_map,
//   g_minimap, g_game, g_gameConfig, g_client, g_attachedEffects;
//   the global functions getOutfitColor, getAngleFromPos, getDirectionFromPos;
//   the classes ProtocolGame, Container, AttachableObject, Thing, Creature,
//   ThingType, Item, Effect, Missile, AttachedEffect, StaticText,
//   AnimatedText, Player, Npc, Monster, LocalPlayer, Tile, UIItem, UIEffect,
//   UIMissile, UISprite, UICreature, UIMap, UIMinimap, UIProgressRect,
//   UIGraph, UIMapAnchorLayout.
// A class is declared right before its functions are added, and after its
// Lua base (its class table chains to the base's table as it is declared).
// Each table or class is declared here once its native side exists.
void registerClientLuaFunctions()
{
    registerThingTypeManagerBindings();
    registerSpriteManagerBindings();
    registerSpriteAppearancesBindings();
    registerMapBindings();
    registerMinimapBindings();
    registerGameBindings();
    registerGameConfigBindings();
    registerClientObjectBindings();
    registerAttachedEffectManagerBindings();
    registerClientGlobalFunctions();
    registerProtocolGameBindings();
    registerContainerBindings();
    registerAttachableObjectBindings();
    registerThingBindings();
    registerCreatureBindings();
    registerThingTypeBindings();
    registerItemBindings();
    registerEffectBindings();
    registerMissileBindings();
    registerAttachedEffectBindings();
    registerStaticTextBindings();
    registerAnimatedTextBindings();
    registerPlayerBindings();
    registerTileBindings();
    registerItemWidgetBindings();
    registerCreatureWidgetBindings();
    registerMapWidgetBindings();
    registerMinimapWidgetBindings();
    registerProgressGraphBindings();
}
