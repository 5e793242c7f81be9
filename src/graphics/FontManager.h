#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "graphics/BitmapFont.h"

// The font manager g_fonts: loads .zafont files into fonts, keeps them by name
// and knows the default font and the default widget font. Not locked: the
// scripts import and clear fonts and the lists are read on the Lua thread.
class FontManager
{
public:
    // Returns true; failures are exceptions that reach the caller.
    bool importFont(const std::string& file);
    bool fontExists(const std::string& name) const;
    BitmapFontPtr getFont(const std::string& name) const;
    void clearFonts();

    const BitmapFontPtr& getDefaultFont() const { return m_defaultFont; }
    const BitmapFontPtr& getDefaultWidgetFont() const { return m_defaultWidgetFont; }
    // The font new widgets get; the game configuration sets it.
    void setDefaultWidgetFont(BitmapFontPtr font) { m_defaultWidgetFont = std::move(font); }
    const std::vector<BitmapFontPtr>& getFonts() const { return m_fonts; }

private:
    std::vector<BitmapFontPtr> m_fonts;
    BitmapFontPtr m_defaultFont;
    BitmapFontPtr m_defaultWidgetFont;
};

extern FontManager g_fonts;
