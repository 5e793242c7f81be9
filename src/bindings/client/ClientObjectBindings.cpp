/*
 * Gives scripts two setters on the one global client object, through the table g_client.
 */
#include "bindings/client/ClientBindings.h"

#include "bindings/framework/SingletonBinder.h"
#include "game/Client.h"

void registerClientObjectBindings()
{
    using M = Client;
    auto bind = singletonBinder("g_client", &g_client);

    bind("setEffectAlpha", &M::setEffectAlpha);
    bind("setMissileAlpha", &M::setMissileAlpha);
}
