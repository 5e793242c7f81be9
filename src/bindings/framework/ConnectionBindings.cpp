/*
 * Exposes Server, Connection and Protocol to Lua scripts through the shared g_luaInterface. Each
 * function declares its class first and then attaches the functions to it, mostly as plain member
 * pointers. Server and Protocol objects can be made by scripts through a static create, while
 * Connection gets no create here, so a script has to be handed one by another call.
 */
#include "bindings/framework/FrameworkBindings.h"

#include "core/Logger.h"
#include "lua/LuaInterface.h"
#include "lua/luabinder.h"
#include "net/Connection.h"
#include "net/Protocol.h"
#include "net/Server.h"

void registerServerBindings()
{
    auto& lua = g_luaInterface;
    lua.declareClass<Server>();
    // Server.create(port [, address]): without an address (nil or empty)
    // the server listens on the loopback address only.
    lua.addClassStaticFunction<Server>("create", [](int port, const std::string& address) -> ServerPtr {
        // The port arrives as an int so that out-of-range values can still be seen here. Cast
        // straight to 16 bits, 70000 would quietly become 4464. A bad port is logged and yields a
        // null pointer instead of a server; port 0 passes the check.
        if (port < 0 || port > 65535) {
            g_logger.error("Failed to initialize server: invalid port " + std::to_string(port));
            return nullptr;
        }
        if (address.empty())
            return Server::create(static_cast<uint16_t>(port));
        return Server::create(static_cast<uint16_t>(port), address);
    });
    lua.addClassMemberFunction<Server>("close", &Server::close);
    lua.addClassMemberFunction<Server>("isOpen", &Server::isOpen);
    lua.addClassMemberFunction<Server>("acceptNext", &Server::acceptNext);
}

void registerConnectionBindings()
{
    auto& lua = g_luaInterface;
    lua.declareClass<Connection>();
    lua.addClassMemberFunction<Connection>("getIp", &Connection::getIp);
}

void registerProtocolBindings()
{
    auto& lua = g_luaInterface;
    lua.declareClass<Protocol>();
    // The object is made as a shared_ptr, so C++ code that keeps a copy shares ownership with the
    // script.
    lua.addClassStaticFunction<Protocol>("create", [] { return std::make_shared<Protocol>(); });
    lua.addClassMemberFunction<Protocol>("connect", &Protocol::connect);
    lua.addClassMemberFunction<Protocol>("disconnect", &Protocol::disconnect);
    lua.addClassMemberFunction<Protocol>("isConnected", &Protocol::isConnected);
    lua.addClassMemberFunction<Protocol>("isConnecting", &Protocol::isConnecting);
    lua.addClassMemberFunction<Protocol>("getConnection", &Protocol::getConnection);
    lua.addClassMemberFunction<Protocol>("setConnection", &Protocol::setConnection);
    lua.addClassMemberFunction<Protocol>("send", &Protocol::send);
    lua.addClassMemberFunction<Protocol>("recv", &Protocol::recv);
    lua.addClassMemberFunction<Protocol>("setXteaKey", &Protocol::setXteaKey);
    lua.addClassMemberFunction<Protocol>("getXteaKey", &Protocol::getXteaKey);
    lua.addClassMemberFunction<Protocol>("generateXteaKey", &Protocol::generateXteaKey);
    lua.addClassMemberFunction<Protocol>("enableXteaEncryption", &Protocol::enableXteaEncryption);
    // Scripts look functions up by this exact string, so its spelling, "enabled" included, is part
    // of the API.
    lua.addClassMemberFunction<Protocol>("enabledSequencedPackets", &Protocol::enabledSequencedPackets);
    lua.addClassMemberFunction<Protocol>("enableChecksum", &Protocol::enableChecksum);
}
