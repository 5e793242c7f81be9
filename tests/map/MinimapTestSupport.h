#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/ResourceManager.h"
#include "support/LuaTestSupport.h"
#include "map/Minimap.h"
#include "support/MountedDir.h"
#include "support/TempDir.h"

namespace minimaptest {

// A minimap of its own with the floors of the default configuration, over a
// temporary folder that is both the write directory and on the search path.
class MinimapTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::startResources();
        ASSERT_TRUE(g_resources.setWriteDir(dir.path().string()));
        minimap.init();
    }
    void TearDown() override { g_resources.removeSearchPath(dir.path().string()); }

    std::string read(const std::string& name) const { return testsupport::readFile(dir / name); }

    testsupport::TempDir dir;
    Minimap minimap;
};

// A record as the tests write them: flags, colour, speed.
inline MinimapTile record(uint8_t flags, uint8_t color, uint8_t speed) { return MinimapTile{ flags, color, speed }; }

} // namespace minimaptest
