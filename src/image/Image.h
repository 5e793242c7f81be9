#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "stdext/Color.h"
#include "stdext/Point.h"
#include "stdext/Size.h"

class Image;
using ImagePtr = std::shared_ptr<Image>;

// A pixel buffer in main memory: rows top to bottom, each exactly
// width * bytes-per-pixel bytes; with 4 bytes the order is R, G, B, A.
// Built and changed by one thread at a time; not locked.
class Image
{
public:
    Image(const Size& size, int bpp = 4, const uint8_t* pixels = nullptr);
    // Takes over RGBA pixels of exactly width * height * 4 bytes.
    Image(const Size& size, std::vector<uint8_t>&& rgbaPixels);

    // The name gets ".png" when it has no such ending; read through the
    // resource manager, whose exceptions reach the caller. Undecodable bytes
    // give an empty result, and a damaged PNG a logged error with the reason.
    // A maxSide other than 0 refuses larger images before they are decoded,
    // and so does an image of more than MaxFilePixels.
    static ImagePtr load(const std::string& file, uint32_t maxSide = 0);
    // Empty when the bytes do not decode; `error` then says why (nothing
    // when they are no PNG at all), and `warning` tells what a decoded file
    // lost (an unusable animation). maxSide and maxPixels, when not 0,
    // refuse larger images before they are decoded.
    static ImagePtr loadPNG(const uint8_t* data, size_t length, std::string* error = nullptr, std::string* warning = nullptr,
                            uint32_t maxSide = 0, uint64_t maxPixels = 0);
    // The most pixels an image file of the work directory (an interface
    // picture, a font's glyphs, the icon, a cursor) may have, a picture of
    // 4096 x 4096: a larger file is refused by its header, before its
    // hundreds of megabytes of pixels are decoded.
    static constexpr uint64_t MaxFilePixels = uint64_t(4096) * 4096;
    // Text as a QR code, one pixel per module, border modules on each side;
    // empty (and a logged error) when the text does not fit any version.
    // One pixel per module with border modules on each side, at most
    // MaxQRCodeSide pixels wide; empty (the failure logged) otherwise.
    static ImagePtr fromQRCode(const std::string& text, int border);
    static constexpr int MaxQRCodeSide = 4096;

    void savePNG(const std::string& fileName);
    // Encodes the image as PNG bytes (8-bit RGBA).
    std::string encodePNG() const;

    void overwriteMask(const Color& maskColor);
    // Copies the non-transparent pixels of other to dest; pixels that would
    // land outside this image are skipped.
    void blit(const Point& dest, const ImagePtr& other);
    bool nextMipmap();
    void flipVertically();

    std::vector<uint8_t>& getPixels() { return m_pixels; }
    const std::vector<uint8_t>& getPixels() const { return m_pixels; }
    uint8_t* getPixelData() { return m_pixels.data(); }
    const uint8_t* getPixelData() const { return m_pixels.data(); }
    size_t getPixelCount() const { return size_t(m_size.width()) * size_t(m_size.height()); }
    const Size& getSize() const { return m_size; }
    int getWidth() const { return m_size.width(); }
    int getHeight() const { return m_size.height(); }
    int getBpp() const { return m_bpp; }
    bool hasTransparentPixel() const { return m_transparentPixel; }
    void setTransparentPixel(bool value) { m_transparentPixel = value; }

private:
    std::vector<uint8_t> m_pixels;
    Size m_size;
    int m_bpp;
    bool m_transparentPixel = false;
};
