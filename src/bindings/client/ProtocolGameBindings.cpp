#include "bindings/client/ClientBindings.h"

#include "lua/LuaInterface.h"
#include "lua/luabinder.h"
#include "protocol/ProtocolGame.h"

// The game protocol class: scripts make their own protocol objects and send
// extended opcodes; everything else comes from its base, Protocol.
void registerProtocolGameBindings()
{
    auto& lua = g_luaInterface;
    lua.declareClass<ProtocolGame, Protocol>();
    lua.addClassStaticFunction<ProtocolGame>("create", [] { return std::make_shared<ProtocolGame>(); });
    lua.addClassMemberFunction<ProtocolGame>("sendExtendedOpcode", &ProtocolGame::sendExtendedOpcode);
}
