#pragma once

// The game layer's Lua API: its singleton tables, global functions and
// classes, registered once by Client::registerLuaFunctions, after the
// framework's registration (whose classes the game's classes derive from)
// and before any script runs. Each binding file ends in the registration
// function of its table or class family; registerClientLuaFunctions calls
// them in the one fixed order.
void registerClientLuaFunctions();

void registerThingTypeManagerBindings();
void registerSpriteManagerBindings();
void registerSpriteAppearancesBindings();
void registerMapBindings();
void registerMinimapBindings();
void registerGameBindings();
void registerGameConfigBindings();
void registerClientObjectBindings();
void registerClientGlobalFunctions();
void registerProtocolGameBindings();
void registerAttachedEffectManagerBindings();
void registerContainerBindings();
void registerAttachableObjectBindings();
void registerThingBindings();
void registerCreatureBindings();
void registerThingTypeBindings();
void registerItemBindings();
void registerEffectBindings();
void registerMissileBindings();
void registerAttachedEffectBindings();
void registerStaticTextBindings();
void registerAnimatedTextBindings();
void registerPlayerBindings();
void registerItemWidgetBindings();
void registerCreatureWidgetBindings();
void registerMapWidgetBindings();
void registerMinimapWidgetBindings();
void registerProgressGraphBindings();
void registerTileBindings();
