/*
 * Fills the g_crypt table from the global Crypt object: UUID and RSA functions are bound directly,
 * text encryption through small wrappers that fix the key choice.
 */
#include "bindings/framework/FrameworkBindings.h"

#include "core/Crypt.h"
#include "bindings/framework/SingletonBinder.h"

void registerCryptBindings()
{
    auto bind = singletonBinder("g_crypt", &g_crypt);

    bind("genUUID", &Crypt::genUUID);
    bind("setMachineUUID", &Crypt::setMachineUUID);
    bind("getMachineUUID", &Crypt::getMachineUUID);
    // Scripts always encrypt with the key of the machine UUID.
    bind("encrypt", [](const std::string& text) { return g_crypt.encrypt(text, true); });
    // Passes the same flag as encrypt; if only one changed, scripts could not read their own texts
    // back.
    bind("decrypt", [](const std::string& text) { return g_crypt.decrypt(text, true); });
    bind("rsaSetPublicKey", &Crypt::rsaSetPublicKey);
    bind("rsaSetPrivateKey", &Crypt::rsaSetPrivateKey);
    bind("rsaGetSize", &Crypt::rsaGetSize);
}
