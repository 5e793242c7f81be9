#pragma once

#include <stdexcept>

#include "core/ResourceManager.h"
#include "support/TempDir.h"

namespace testsupport {

// A temporary folder mounted at the front of g_resources' search path (the
// resource manager is started on first use), unmounted when the object goes.
class MountedDir : public TempDir
{
public:
    MountedDir()
    {
        static bool resourcesReady = false;
        if (!resourcesReady) {
            g_resources.init(nullptr);
            resourcesReady = true;
        }
        if (!g_resources.addSearchPath(path().string(), true))
            throw std::runtime_error("cannot mount the test folder " + path().string());
    }
    ~MountedDir() { g_resources.removeSearchPath(path().string()); }
};

} // namespace testsupport
