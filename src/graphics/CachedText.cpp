/*
 * Keeps a text's layout and glyph quads between draws: a changed text, font or alignment
 * recomputes the layout at once, while the quads wait for the next draw.
 */
#include "graphics/CachedText.h"

#include "graphics/DrawPoolManager.h"

CachedText::CachedText() : m_coordsBuffer(std::make_shared<CoordsBuffer>()) {}

void CachedText::draw(const Rect& rect, const Color& color)
{
    if (!m_font)
        return;
    if (rect != m_textCachedScreenCoords) {
        m_textCachedScreenCoords = rect;
        m_font->buildTextCoords(*m_coordsBuffer, m_text, m_textSize, m_align, rect, m_glyphsPositions);
        ++m_buildCount;
    }
    g_drawPool.addTexturedCoordsBuffer(m_font->getTexture(), m_coordsBuffer, color);
}

void CachedText::update()
{
    if (m_font) {
        const auto& positions = m_font->computeGlyphPositions(m_text, m_align, &m_textSize);
        // Copied because the thread's next layout overwrites the returned scratch buffer.
        m_glyphsPositions.assign(positions.begin(), positions.end());
    }
    // Without this reset, a draw at the same rect would keep the old quads.
    m_textCachedScreenCoords = Rect();
}

void CachedText::setText(const std::string& text)
{
    if (m_text == text)
        return;
    m_text = text;
    update();
}

void CachedText::setFont(const BitmapFontPtr& font)
{
    if (m_font == font)
        return;
    m_font = font;
    update();
}

void CachedText::setAlign(int align)
{
    m_align = align;
    update();
}
