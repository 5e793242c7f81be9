/*
 * Parses a font description, registers the loaded font under its name and answers lookups by
 * scanning that list. Importing also picks the two defaults, and the default font stands in for a
 * name that isn't found.
 */
#include "graphics/FontManager.h"

#include <algorithm>

#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "stdext/format.h"
#include "zaml/ZAMLDocument.h"
#include "zaml/ZAMLNode.h"
#include "core/StartupOrder.h"

FontManager g_fonts ZANTOR_STARTUP(Fonts);

// A std::exception from finding, parsing or loading the file becomes a logged error and false,
// with the list and both defaults left as they were.
bool FontManager::importFont(const std::string& file)
{
    try {
        const std::string path = g_resources.guessFilePath(file, "zafont");
        const auto doc = ZAMLDocument::parse(path);
        const auto fontNode = doc->at("Font");
        const std::string name = fontNode->at("name")->value<std::string>();

        // Load first: a font that fails to load leaves the old one of that name in place.
        auto font = std::make_shared<BitmapFont>(name);
        font->load(fontNode);

        std::erase_if(m_fonts, [&](const BitmapFontPtr& f) { return f->getName() == name; });
        m_fonts.push_back(font);

        const auto isSet = [&](const char* tag) {
            const auto child = fontNode->get(tag);
            return child && child->value<bool>();
        };
        // The first font imported becomes the default even untagged and returns here, so the
        // widget default is left to a later import that gets past this test.
        if (!m_defaultFont || isSet("default")) {
            m_defaultFont = font;
            return true;
        }
        if (!m_defaultWidgetFont || isSet("widget-default"))
            m_defaultWidgetFont = font;
        return true;
    } catch (const std::exception& e) {
        g_logger.error(stdext::format_string("Unable to load font from file '%s': %s", file, e.what()));
        return false;
    }
}

bool FontManager::fontExists(const std::string& name) const
{
    return std::any_of(m_fonts.begin(), m_fonts.end(), [&](const BitmapFontPtr& f) { return f->getName() == name; });
}

BitmapFontPtr FontManager::getFont(const std::string& name) const
{
    for (const auto& font : m_fonts)
        if (font->getName() == name)
            return font;
    // The fallback is null while no default is set: before the first import or after clearFonts.
    g_logger.logFunc(Fw::LogError, "font '" + name + "' not found", __PRETTY_FUNCTION__);
    return m_defaultFont;
}

void FontManager::clearFonts()
{
    m_fonts.clear();
    m_defaultFont = nullptr;
    m_defaultWidgetFont = nullptr;
}
