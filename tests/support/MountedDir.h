#pragma once

#include <stdexcept>

#include <physfs.h>

#include "core/ResourceManager.h"
#include "support/TempDir.h"

namespace testsupport {

// Starts the resource manager unless it runs: it starts on first use, and
// again after a case of the same program ended it.
inline void startResources()
{
    if (!PHYSFS_isInit())
        g_resources.init(nullptr);
}

// A temporary folder mounted at the front of g_resources' search path (the
// resource manager started if it does not run), unmounted when the object
// goes.
class MountedDir : public TempDir
{
public:
    MountedDir()
    {
        startResources();
        if (!g_resources.addSearchPath(path().string(), true))
            throw std::runtime_error("cannot mount the test folder " + path().string());
    }
    ~MountedDir() { g_resources.removeSearchPath(path().string()); }
};

} // namespace testsupport
