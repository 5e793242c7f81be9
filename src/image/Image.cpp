/*
 * Keeps an image as tightly packed rows of bytes, converts it from and to PNG, edits it in place
 * and draws QR codes. Loading resolves and reads a file through g_resources and decodes it in
 * loadPNG(); saving encodes the whole PNG in memory before writing it. The edits work directly on
 * m_pixels, whose length has to agree with m_size and m_bpp. blit() checks for four bytes per
 * pixel, while overwriteMask(), nextMipmap() and encodePNG() rely on it.
 */
#include "image/Image.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include <qrcodegen.hpp>

#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "image/apngcodec.h"
#include "stdext/exception.h"
#include "stdext/format.h"

// A negative side or depth counts as 0 and gives an empty buffer instead of a huge one, though
// m_size keeps the given values. Without source pixels the image stays all zero; otherwise the
// source must hold the full number of bytes.
Image::Image(const Size& size, int bpp, const uint8_t* pixels) : m_size(size), m_bpp(bpp)
{
    const size_t bytes = size_t(std::max(0, size.width())) * size_t(std::max(0, size.height())) * size_t(std::max(0, bpp));
    m_pixels.assign(bytes, 0);
    if (pixels && bytes)
        std::memcpy(m_pixels.data(), pixels, bytes);
}

// Takes over the caller's vector without copying it. The resize cuts a longer one or pads a
// shorter one with zeros, so the buffer always fits the size.
Image::Image(const Size& size, std::vector<uint8_t>&& rgbaPixels) : m_pixels(std::move(rgbaPixels)), m_size(size), m_bpp(4)
{
    m_pixels.resize(size_t(std::max(0, size.width())) * size_t(std::max(0, size.height())) * 4);
}

// loadPNG() only fills the two strings; they are logged here, under the resolved path. A failed
// decode returns null.
ImagePtr Image::load(const std::string& file, uint32_t maxSide)
{
    const std::string path = g_resources.guessFilePath(file, "png");
    const std::string bytes = g_resources.readFileContents(path);
    std::string error, warning;
    ImagePtr image = loadPNG(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &error, &warning, maxSide);
    if (!error.empty())
        g_logger.logFunc(Fw::LogError, stdext::format_string("Unable to load image '%s': %s", path, error), __PRETTY_FUNCTION__);
    if (!warning.empty())
        g_logger.logFunc(Fw::LogWarning, stdext::format_string("Image '%s': %s", path, warning), __PRETTY_FUNCTION__);
    return image;
}

ImagePtr Image::loadPNG(const uint8_t* data, size_t length, std::string* error, std::string* warning, uint32_t maxSide)
{
    ApngData apng;
    const int rc = decodeApng(data, length, apng, maxSide);
    // Both strings are handed over before the result is tested, so the caller also learns the
    // reason when null is returned.
    if (error)
        *error = apng.error;
    if (warning)
        *warning = apng.warning;
    if (rc != 0)
        return nullptr;
    auto image = std::make_shared<Image>(Size(int(apng.width), int(apng.height)), apng.takeStillImage());
    // Four zero bytes anywhere, of any channel and not necessarily together,
    // mark an image with transparent areas.
    int zeros = 0;
    for (const uint8_t byte : image->m_pixels) {
        // An opaque black pixel has three zero bytes, so two of them already set the flag.
        zeros += byte == 0;
        if (zeros == 4) {
            image->m_transparentPixel = true;
            break;
        }
    }
    return image;
}

std::string Image::encodePNG() const
{
    std::ostringstream out;
    encodePng(out, m_size.width(), m_size.height(), m_pixels.data());
    return out.str();
}

void Image::savePNG(const std::string& fileName)
{
    const FileStreamPtr file = g_resources.createFile(fileName);
    // A file that cannot be created raises an exception, unlike a failed decode in load(), which
    // is logged.
    if (!file)
        throw stdext::exception(stdext::format_string("failed to open file '%s' for write", fileName));
    file->cache();
    const std::string bytes = encodePNG();
    file->write(bytes.data(), uint32_t(bytes.size()));
    file->flush();
    file->close();
}

// Turns the image into a mask: pixels equal to the colour in all four channels, alpha included,
// become opaque white and the others become transparent black.
void Image::overwriteMask(const Color& maskColor)
{
    const uint32_t mask = maskColor.rgba();
    uint8_t* pixels = m_pixels.data();
    for (size_t i = 0; i + 3 < m_pixels.size(); i += 4) {
        uint32_t value;
        // memcpy avoids reading a uint32_t through a byte pointer. The value is compared as it
        // lies in memory, so rgba() has to use the same byte order.
        std::memcpy(&value, pixels + i, 4);
        value = value == mask ? 0xffffffffu : 0u;
        std::memcpy(pixels + i, &value, 4);
    }
}

void Image::blit(const Point& dest, const ImagePtr& other)
{
    if (!other || other->getPixelCount() == 0 || other->m_bpp != 4 || m_bpp != 4)
        return;
    // Only the part of the other image that lands inside this one is copied.
    const int x0 = std::max(0, -dest.x), y0 = std::max(0, -dest.y);
    // A 32-pixel-wide source at dest.x -10 in a 64-pixel-wide image gives columns 10 to 31, which
    // land at 0 to 21; at dest.x 50 only columns 0 to 13 are left. Without overlap the end is not
    // above the start and the loops do nothing.
    const int x1 = std::min(other->getWidth(), getWidth() - dest.x);
    const int y1 = std::min(other->getHeight(), getHeight() - dest.y);
    for (int y = y0; y < y1; ++y) {
        const uint8_t* src = other->m_pixels.data() + size_t(y) * size_t(other->getWidth()) * 4;
        // Row start of the destination as if it began at column 0 of the
        // source (dest.x may be negative: only columns from x0 are touched).
        const int64_t dstRow = (int64_t(dest.y + y) * getWidth() + dest.x) * 4;
        // Runs of visible pixels are copied whole; transparent ones are skipped.
        for (int x = x0; x < x1;) {
            while (x < x1 && src[size_t(x) * 4 + 3] == 0)
                ++x;
            const int start = x;
            while (x < x1 && src[size_t(x) * 4 + 3] != 0)
                ++x;
            // Pixels are replaced and not blended: one with alpha 1 overwrites the destination,
            // alpha included.
            if (x > start)
                std::memcpy(m_pixels.data() + (dstRow + int64_t(start) * 4), src + size_t(start) * 4, size_t(x - start) * 4);
        }
    }
}

// Returns false without a change once the image is 1x1, so a caller can loop until then to build
// the whole chain.
bool Image::nextMipmap()
{
    const int w = getWidth(), h = getHeight();
    if (w <= 1 && h <= 1)
        return false;
    // Halves are rounded down: a width of 5 becomes 2, and the last source column is not read.
    const int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
    std::vector<uint8_t> next(size_t(nw) * nh * 4, 255);
    // Sources of each new pixel: a 2x2 block, or a pair along the long side
    // when the other side is already 1.
    const int sx = w > 1 ? 2 : 1, sy = h > 1 ? 2 : 1;
    const unsigned divisor = unsigned(sx * sy);
    for (int y = 0; y < nh; ++y)
        for (int x = 0; x < nw; ++x) {
            unsigned color[3] = {0, 0, 0}, alpha = 0, counted = 0;
            for (int dy = 0; dy < sy; ++dy)
                for (int dx = 0; dx < sx; ++dx) {
                    const uint8_t* p = &m_pixels[(size_t(y * sy + dy) * w + x * sx + dx) * 4];
                    // Nearly transparent pixels add neither colour nor alpha, which keeps their
                    // hidden colour from bleeding into the edges of shapes.
                    if (p[3] <= 15)
                        continue;
                    for (int c = 0; c < 3; ++c)
                        color[c] += p[c];
                    alpha += p[3];
                    ++counted;
                }
            uint8_t* out = &next[(size_t(y) * nw + x) * 4];
            // Colour is averaged over the counted pixels but alpha over the whole block. One
            // opaque pixel with red 200 beside three transparent ones gives red 200 and alpha 255
            // / 4 = 63.
            for (int c = 0; c < 3; ++c)
                out[c] = uint8_t(counted ? color[c] / counted : 0);
            out[3] = uint8_t(alpha / divisor);
        }
    // The old pixels are read until the last new one is done, so buffer and size are exchanged
    // only here.
    m_pixels.swap(next);
    m_size = Size(nw, nh);
    return true;
}

void Image::flipVertically()
{
    const size_t rowBytes = size_t(getWidth()) * m_bpp;
    std::vector<uint8_t> tmp(rowBytes);
    // Swaps rows from the outside in; with an odd height the middle row stays where it is.
    for (int r = 0; r < getHeight() / 2; ++r) {
        uint8_t* a = &m_pixels[size_t(r) * rowBytes];
        uint8_t* b = &m_pixels[size_t(getHeight() - 1 - r) * rowBytes];
        std::memcpy(tmp.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, tmp.data(), rowBytes);
    }
}

ImagePtr Image::fromQRCode(const std::string& text, int border)
{
    try {
        border = std::max(0, border);
        const auto segments = qrcodegen::QrSegment::makeSegments(text.c_str());
        // Text too long for a QR code makes the library throw, which ends in the handler below as
        // a logged error and a null result.
        const auto qr = qrcodegen::QrCode::encodeSegments(segments, qrcodegen::QrCode::Ecc::MEDIUM);
        const int size = qr.getSize();
        // A border from a script or a style must not overflow the side or ask
        // for gigabytes.
        if (int64_t(size) + int64_t(border) * 2 > MaxQRCodeSide)
            throw std::length_error(stdext::format_string("a border of %d makes the image wider than %d pixels", border,
                                                          MaxQRCodeSide));
        const int side = size + border * 2;
        auto image = std::make_shared<Image>(Size(side, side), 4);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                // One pixel per module: with size 21 and border 4 the side is 29, and module (0,
                // 0) lies at pixel (4, 4). Pixels of the border map outside the code and become
                // white.
                const int mx = x - border, my = y - border;
                const bool dark = mx >= 0 && my >= 0 && mx < size && my < size && qr.getModule(mx, my);
                uint8_t* p = &image->m_pixels[(size_t(y) * side + x) * 4];
                p[0] = p[1] = p[2] = dark ? 0 : 255;
                p[3] = 255;
            }
        return image;
    } catch (const std::exception& e) {
        g_logger.logFunc(Fw::LogError, stdext::format_string("Failed to encode qr-code: '%s': %s", text, std::string(e.what())),
                         __PRETTY_FUNCTION__);
        return nullptr;
    }
}
