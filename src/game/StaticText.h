#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "game/GameConst.h"
#include "game/declarations.h"
#include "graphics/CachedText.h"
#include "lua/LuaObject.h"
#include "stdext/Color.h"
#include "stdext/Point.h"
#include "stdext/Position.h"
#include "stdext/Rect.h"

class ScheduledEvent;
using ScheduledEventPtr = std::shared_ptr<ScheduledEvent>;

// The speech above a speaker: the name with a verb line and the speaker's
// recent messages (at most 11), each kept for a time that grows with its
// length; it leaves the map when its last message expires. A text set
// directly (setText) has no name line and never expires.
//
// Threads: filled on the Lua thread or, when the map merges, on
// g_textDispatcher; its expiry events run on g_dispatcher and the removal
// from the map's list on g_textDispatcher; drawn in the text layer's task.
// What changes its picture notes an overlay change on the map.
class StaticText : public LuaObject
{
public:
    static constexpr size_t MaxMessages = 11;

    StaticText();
    ~StaticText() override;

    void drawText(const Point& point, const Rect& parentRect);
    // Draws the text in its colour into a rectangle its owner placed.
    void drawTextIn(const Rect& rect) { m_cachedText.draw(rect, m_color); }
    // Appends a message of this speaker and mode; false, changing nothing,
    // for another speaker or mode while messages are held.
    bool addMessage(const std::string& name, Zan::MessageMode mode, const std::string& text);
    void setText(const std::string& text);
    void setFont(const std::string& fontName);
    void setColor(const Color& color);
    const Color& getColor() const { return m_color; }

    const std::string& getName() const { return m_name; }
    Zan::MessageMode getMessageMode() const { return m_mode; }
    // The newest message; empty when there is none.
    std::string getFirstMessage() const { return m_messages.empty() ? std::string() : m_messages.back().text; }
    size_t getMessagesCount() const { return m_messages.size(); }
    bool hasText() const { return !m_cachedText.getText().empty(); }
    std::string getText() const { return m_cachedText.getText(); }
    const CachedText& getCachedText() const { return m_cachedText; }
    const Position& getPosition() const { return m_position; }
    void setPosition(const Position& position);

private:
    struct Message
    {
        std::string text;
        int64_t expiry = 0;
    };

    void update();
    void scheduleUpdate();
    void compose();

    std::deque<Message> m_messages;
    std::string m_name;
    Zan::MessageMode m_mode = Zan::MessageMode(0);
    Color m_color = Color::white;
    CachedText m_cachedText;
    ScheduledEventPtr m_updateEvent;
    Position m_position;
};
