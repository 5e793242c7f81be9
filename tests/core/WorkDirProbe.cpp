// Run by the work-directory tests from a copy placed in a temporary tree, so
// that the program's own directory is part of that tree: looks for the work
// directory the way the program entry does and prints what it found.
#include "core/ResourceManager.h"

#include <physfs.h>

#include <cstdio>
#include <exception>

int main(int, char** argv)
{
    try {
        g_resources.init(argv[0]);
        if(!g_resources.discoverWorkDir("init.lua")) {
            std::printf("none\n");
            return 0;
        }
        // The chosen candidate stays mounted: its init.lua is readable.
        std::printf("found %s\n%s\n", g_resources.getWorkDir().c_str(),
                    g_resources.readFileContents("/init.lua").c_str());
        g_resources.terminate();
        return 0;
    } catch(const std::exception& e) {
        std::printf("error %s\n", e.what());
        return 1;
    }
}
