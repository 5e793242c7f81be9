/*
 * Builds PNG files in memory and writes them, or plain text, into the mounted folder; the
 * solid-colour form fills a pixel vector and goes through the general one.
 */
#include "ImageFiles.h"

#include "support/PngBuilder.h"

namespace windowtest {

void ImageFiles::writePng(const std::string& name, int width, int height, const std::vector<uint32_t>& pixels) const
{
    testsupport::PngBuilder png;
    // Bit depth 8 with colour type 6 is RGBA, so a 32 pixel row is 128 bytes.
    png.ihdr(uint32_t(width), uint32_t(height), 8, 6)
        .idat(testsupport::filterRows(testsupport::rgbaRows(pixels), size_t(width) * 4, 4, 0))
        .iend();
    m_dir.write(name, png.bytes());
}

void ImageFiles::writeSolidPng(const std::string& name, int width, int height, uint32_t rgba) const
{
    writePng(name, width, height, std::vector<uint32_t>(size_t(width) * size_t(height), rgba));
}

void ImageFiles::writeText(const std::string& name, const std::string& text) const { m_dir.write(name, text); }

} // namespace windowtest
