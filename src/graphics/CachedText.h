#pragma once

#include <memory>
#include <string>
#include <vector>

#include "graphics/BitmapFont.h"
#include "graphics/CoordsBuffer.h"

// A text with its font and alignment whose layout is computed once per change
// and whose glyph quads are built once per target rect. Changed and drawn by
// its owner, who keeps the two from overlapping.
class CachedText
{
public:
    CachedText();

    void draw(const Rect& rect, const Color& color);

    void setText(const std::string& text);
    void setFont(const BitmapFontPtr& font);
    void setAlign(int align);

    const std::string& getText() const { return m_text; }
    const BitmapFontPtr& getFont() const { return m_font; }
    int getAlign() const { return m_align; }
    const Size& getTextSize() const { return m_textSize; }
    // How many times the glyph quads were built (for callers that cache around it).
    uint32_t getBuildCount() const { return m_buildCount; }

private:
    void update();

    std::vector<Point> m_glyphsPositions;
    std::string m_text;
    Size m_textSize{-1, -1};
    Rect m_textCachedScreenCoords;
    BitmapFontPtr m_font;
    int m_align = Fw::AlignCenter;
    CoordsBufferPtr m_coordsBuffer;
    uint32_t m_buildCount = 0;
};
