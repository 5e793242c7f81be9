/*
 * Joins one speaker's messages into a single coloured block of text and lets them run out from the
 * oldest. addMessage queues a message with its expiry and compose rebuilds the drawn text from the
 * whole queue. One event at a time waits for the front message; it runs update, which drops that
 * message and then either schedules the next or has the map remove the text.
 */
#include "game/StaticText.h"

#include <algorithm>
#include <limits>

#include "app/GraphicalApplication.h"
#include "assets/GameConfig.h"
#include "core/Clock.h"
#include "core/Logger.h"
#include "game/TextBox.h"
#include "graphics/Alignment.h"
#include "graphics/FontManager.h"
#include "map/Map.h"
#include "runtime/EventDispatcher.h"
#include "runtime/ScheduledEvent.h"
#include "stdext/format.h"

namespace {

// The widest a speech bubble's line runs before it wraps.
constexpr int MaxLineWidth = 275;

} // namespace

StaticText::StaticText()
{
    m_cachedText.setFont(g_gameConfig.getStaticTextFont());
    m_cachedText.setAlign(Fw::AlignCenter);
}

StaticText::~StaticText() = default;

bool StaticText::addMessage(const std::string& name, Zan::MessageMode mode, const std::string& text)
{
    if (!m_messages.empty()) {
        if (name != m_name || mode != m_mode)
            return false;
        // The pending event was timed for the message dropped here, and update pops the front
        // without checking its expiry. Left running, it would take the next message too early, so
        // it is cancelled and a new one is scheduled below.
        if (m_messages.size() >= MaxMessages) {
            m_messages.pop_front();
            if (m_updateEvent) {
                m_updateEvent->cancel();
                m_updateEvent = nullptr;
            }
        }
    } else {
        m_name = name;
        m_mode = mode;
    }

    // Taken in 64 bits and held to an int: a script's message of any length
    // lives long, never a negative time.
    const int64_t perCharacter = int64_t{ g_gameConfig.getStaticDurationPerCharacter() } * static_cast<int64_t>(text.size());
    // The minimum applies before the doubling and halving. With 50 ms per character and a minimum
    // of 3000, 40 characters give 2000, raised to 3000; mode 3 makes that 6000. The cap at half an
    // int's maximum leaves room for the doubling.
    int duration = static_cast<int>(std::min<int64_t>(std::max<int64_t>(perCharacter, g_gameConfig.getMinStaticTextDuration()),
                                                      std::numeric_limits<int>::max() / 2));
    if (mode == 3 || mode == 35 || mode == 43)
        duration *= 2;
    if (g_app.canOptimize())
        duration /= 2;
    m_messages.push_back({ text, g_clock.millis() + duration });
    compose();
    if (!m_updateEvent)
        scheduleUpdate();
    return true;
}

void StaticText::scheduleUpdate()
{
    if (m_messages.empty())
        return;
    // Only the front message is timed. If a long message expires at 9000 and the one behind it at
    // 5000, the second goes right after the first, its negative delay raised to 0.
    const auto delay = static_cast<int32_t>(m_messages.front().expiry - g_clock.millis());
    const auto self = std::static_pointer_cast<StaticText>(asLuaObject());
    m_updateEvent = g_dispatcher.scheduleEvent([self] {
        // Cleared first, because update may store the next event here and addMessage takes null to
        // mean that none is pending.
        self->m_updateEvent = nullptr;
        self->update();
    }, std::max(0, delay));
}

void StaticText::update()
{
    if (!m_messages.empty())
        m_messages.pop_front();
    if (m_messages.empty()) {
        const auto self = std::static_pointer_cast<StaticText>(asLuaObject());
        g_textDispatcher.addEvent([self] { g_map.removeStaticText(self); });
        return;
    }
    compose();
    scheduleUpdate();
}

void StaticText::compose()
{
    std::string text;
    switch (m_mode) {
        case 1:
            text = m_name + " says:\n";
            m_color = Color(239, 239, 0);
            break;
        case 2:
            text = m_name + " whispers:\n";
            m_color = Color(239, 239, 0);
            break;
        case 3:
            text = m_name + " yells:\n";
            m_color = Color(239, 239, 0);
            break;
        case 9:
        case 34:
        case 35:
        case 43:
        case 44:
            m_color = Color(254, 101, 0);
            break;
        case 10:
        case 51:
            text = m_name + " says:\n";
            m_color = Color(95, 247, 247);
            break;
        // An unlisted mode gets no name line and keeps the colour the text already had.
        default:
            g_logger.warning(stdext::format_string("Unknown speak type: %d", static_cast<int>(m_mode)));
            break;
    }
    for (size_t i = 0; i < m_messages.size(); ++i) {
        if (i > 0)
            text += "\n";
        text += m_messages[i].text;
    }
    if (text != m_cachedText.getText())
        m_cachedText.setText(text);
    if (const BitmapFontPtr& font = m_cachedText.getFont())
        m_cachedText.setText(font->wrapText(text, MaxLineWidth));
    g_map.noteOverlayChange();
}

// Replaces the drawn text only; the queue stays, so the next compose overwrites what was set here.
void StaticText::setText(const std::string& text)
{
    if (text == m_cachedText.getText())
        return;
    m_cachedText.setText(text);
    g_map.noteOverlayChange();
}

void StaticText::setColor(const Color& color)
{
    if (color.rgba() == m_color.rgba())
        return;
    m_color = color;
    g_map.noteOverlayChange();
}

void StaticText::setPosition(const Position& position)
{
    m_position = position;
    g_map.noteOverlayChange();
}

void StaticText::setFont(const std::string& fontName)
{
    const BitmapFontPtr font = g_fonts.getFont(fontName);
    if (font == m_cachedText.getFont())
        return;
    m_cachedText.setFont(font);
    g_map.noteOverlayChange();
}

void StaticText::drawText(const Point& point, const Rect& parentRect)
{
    const float scale = g_app.getStaticTextScale();
    const Size& size = m_cachedText.getTextSize();
    // At scale 1 the box is centred on the point, then moved 20 right and 5 down, with its bottom
    // at the point: a 60 by 20 text at (100, 100) starts at (90, 85). Scale 2 halves the shifts to
    // 10 and 2.
    const int64_t left = int64_t{ point.x } - size.width() / 2 - textbox::coordinate((1.0f / scale) * -20.0f);
    const int64_t top = int64_t{ point.y } - textbox::coordinate((1.0f / scale) * -5.0f) - size.height();
    std::optional<Rect> rect = textbox::at(left, top, size.width(), size.height());
    if (!rect)
        return;
    if (scale == 1.0f)
        rect->moveInside(parentRect);
    m_cachedText.draw(*rect, m_color);
}
