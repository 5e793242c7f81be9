#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graphics/Alignment.h"
#include "graphics/CoordsBuffer.h"
#include "graphics/Texture.h"
#include "stdext/Color.h"
#include "stdext/Rect.h"

class ZAMLNode;
using ZAMLNodePtr = std::shared_ptr<ZAMLNode>;


// A font of 256 glyph cells in one texture, one cell per byte value, read from
// a .zafont file. Loaded once on the thread that owns the GL context, then
// read-only and shared by every thread that records draw pools.
class BitmapFont
{
public:
    using ColorRuns = std::vector<std::pair<int, Color>>;
    using ColoredCoords = std::vector<std::pair<Color, CoordsBufferPtr>>;

    explicit BitmapFont(std::string name) : m_name(std::move(name)) {}

    // Throws ZAMLException for missing keys and stdext::exception for values
    // that would divide by zero or index outside the glyph tables.
    void load(const ZAMLNodePtr& fontNode);

    // Positions of every byte relative to the text box (in a per-thread
    // scratch buffer that the next call on the thread overwrites).
    const std::vector<Point>& computeGlyphPositions(std::string_view text, int align = Fw::AlignTopLeft,
                                                    Size* textBoxSize = nullptr) const;
    Size calculateTextRectSize(std::string_view text) const;

    void drawText(std::string_view text, const Rect& screenCoords, const Color& color = Color::white,
                  int align = Fw::AlignTopLeft) const;
    std::vector<std::pair<Rect, Rect>> getDrawTextCoords(std::string_view text, const Size& textBoxSize, int align,
                                                         const Rect& screenCoords,
                                                         const std::vector<Point>& glyphsPositions) const;
    void buildTextCoords(CoordsBuffer& coords, std::string_view text, const Size& textBoxSize, int align,
                         const Rect& screenCoords, const std::vector<Point>& glyphsPositions) const;
    void buildColoredTextCoords(ColoredCoords& out, std::string_view text, const ColorRuns& colors,
                                const Size& textBoxSize, int align, const Rect& screenCoords,
                                const std::vector<Point>& glyphsPositions) const;

    std::string wrapText(std::string_view text, int maxWidth) const;

    const std::string& getName() const { return m_name; }
    int getGlyphHeight() const { return m_glyphHeight; }
    int getFirstGlyph() const { return m_firstGlyph; }
    int getYOffset() const { return m_yOffset; }
    const Size& getGlyphSpacing() const { return m_glyphSpacing; }
    const TexturePtr& getTexture() const { return m_texture; }
    const std::array<Size, 256>& getGlyphsSize() const { return m_glyphsSize; }
    const std::array<Rect, 256>& getGlyphsTextureCoords() const { return m_glyphsTextureCoords; }

private:
    void calculateGlyphsWidthsAutomatically(const class Image& image, const Size& glyphSize);
    template<typename Emit>
    void placeGlyphs(std::string_view text, const Size& textBoxSize, int align, const Rect& screenCoords,
                     const std::vector<Point>& glyphsPositions, Emit&& emit) const;

    std::string m_name;
    int m_glyphHeight = 0;
    int m_firstGlyph = 32;
    int m_yOffset = 0;
    Size m_glyphSpacing{0, 0};
    TexturePtr m_texture;
    std::array<Rect, 256> m_glyphsTextureCoords{};
    std::array<Size, 256> m_glyphsSize;
};

using BitmapFontPtr = std::shared_ptr<BitmapFont>;
