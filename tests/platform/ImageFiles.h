#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/MountedDir.h"

namespace windowtest {

// A temporary folder mounted at the front of the resource manager's search
// path, for the cursor, icon and cursor-definition files a test writes.
class ImageFiles
{
public:
    // An RGBA PNG from 0xRRGGBBAA pixels, row after row.
    void writePng(const std::string& name, int width, int height, const std::vector<uint32_t>& pixels) const;
    void writeSolidPng(const std::string& name, int width, int height, uint32_t rgba) const;
    void writeText(const std::string& name, const std::string& text) const;

private:
    testsupport::MountedDir m_dir;
};

} // namespace windowtest
