// The crypt helpers on text a settings file may hold: decrypt (the current
// form and the old masked one) and base64, with and without the machine's
// UUID, after setting that UUID from the text when the first byte says so.
// Whatever the text, decrypt answers a value or "" and never raises; what
// encrypt made decrypts back, a changed byte of it never does, the old form
// is still read, and base64 gives back the bytes it was given.
//
// The local key is the target's own, fixed, so its seeds hold texts sealed
// with it that decrypt (a value, a machine UUID), and a machine UUID an
// input set is taken back before the next input.
#include <cstdlib>
#include <string>

#include "FuzzReach.h"
#include "TemporaryFolder.h"
#include "core/Crypt.h"
#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "stdext/string.h"
#include "support/CryptFuzzKey.h"

namespace {

// The nil machine UUID, sealed: setting it takes back what an input set.
std::string s_nilMachineUUID;

std::string legacyForm(const std::string& text, bool useMachineUUID)
{
    const uint32_t checksum = stdext::adler32(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    std::string block;
    for (int i = 0; i < 4; ++i)
        block += static_cast<char>(checksum >> (8 * i));
    block += text;
    return Crypt::base64Encode(Crypt::xorCrypt(block, g_crypt.getCryptKey(useMachineUUID)));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    g_logger.setLevel(Fw::LogFatal);
    // The local key lives in the per-user directory: a folder of the target's.
    setenv("XDG_DATA_HOME", fuzzing::temporaryFolder().c_str(), 1);
    g_resources.init(*argc > 0 ? (*argv)[0] : nullptr);
    if (!testsupport::useCryptFuzzKey())
        std::abort();
    s_nilMachineUUID = g_crypt.encrypt("00000000-0000-0000-0000-000000000000", false);
    if (s_nilMachineUUID.empty())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool useMachineUUID = data[0] & 1;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    bool machineUUIDSet = false;
    if (data[0] & 2) {
        try {
            machineUUIDSet = g_crypt.setMachineUUID(text);
            if (machineUUIDSet)
                fuzzing::reached("a machine UUID set");
        } catch (const std::exception&) {
            // A text that decrypts to 36 characters which are no UUID.
            fuzzing::reached("a machine UUID refused");
        }
    }

    if (!g_crypt.decrypt(text, useMachineUUID).empty())
        fuzzing::reached("a text that decrypts");

    const std::string decoded = Crypt::base64Decode(text);
    if (Crypt::base64Decode(Crypt::base64Encode(decoded)) != decoded ||
        Crypt::base64Decode(Crypt::base64Encode(text)) != text)
        std::abort();

    if (!text.empty()) {
        const std::string sealed = g_crypt.encrypt(text, useMachineUUID);
        if (sealed.empty() || g_crypt.decrypt(sealed, useMachineUUID) != text)
            std::abort();
        fuzzing::reached("a sealed text read back");
        std::string changed = Crypt::base64Decode(sealed);
        changed[data[0] % changed.size()] ^= static_cast<char>(1 + (data[size - 1] % 255));
        if (g_crypt.decrypt(Crypt::base64Encode(changed), useMachineUUID) == text)
            std::abort();
        if (g_crypt.decrypt(legacyForm(text, useMachineUUID), useMachineUUID) != text)
            std::abort();
    }
    if (machineUUIDSet && !g_crypt.setMachineUUID(s_nilMachineUUID))
        std::abort();
    return 0;
}
