#pragma once

#include <cstdint>
#include <string>

#include "core/Timer.h"
#include "game/declarations.h"
#include "graphics/CachedText.h"
#include "lua/LuaObject.h"
#include "stdext/Color.h"
#include "stdext/Point.h"
#include "stdext/Position.h"
#include "stdext/Rect.h"

// A short coloured text (a damage or healing number) that rises from a map
// position, drifts, fades and disappears after the configured duration;
// numbers of the same colour that arrive quickly at one place are summed.
// The map keeps the texts in its list and stacks new ones on older ones.
//
// Threads: made by the game protocol on the Lua thread; onAppear, merge and
// the removal event run on g_textDispatcher, which is polled while the text
// layer is recorded, where drawText runs too.
class AnimatedText : public LuaObject
{
public:
    AnimatedText();
    // The colour of an 8-bit palette index.
    AnimatedText(const std::string& text, int colorIndex);
    ~AnimatedText() override = default;

    void drawText(const Point& dest, const Rect& visibleRect);
    // Starts the text's life: its removal from the map's list is scheduled.
    void onAppear();
    // Absorbs a newer text into this one: both numbers of 32 bits, their sum
    // too, same colour and font, and this text young enough.
    bool merge(const AnimatedTextPtr& other);

    std::string getText() const { return m_cachedText.getText(); }
    void setText(const std::string& text) { m_cachedText.setText(text); }
    const Point& getOffset() const { return m_offset; }
    void setOffset(const Point& offset) { m_offset = offset; }
    const Color& getColor() const { return m_color; }
    void setColor(const Color& color) { m_color = color; }
    const Position& getPosition() const { return m_position; }
    void setPosition(const Position& position) { m_position = position; }
    const Timer& getTimer() const { return m_animationTimer; }
    // Milliseconds since the text started.
    int64_t getElapsedMillis() const { return m_animationTimer.elapsedMillis(); }
    const CachedText& getCachedText() const { return m_cachedText; }

private:
    Color m_color = Color::white;
    Timer m_animationTimer;
    CachedText m_cachedText;
    Point m_offset{ 0, 0 };
    Position m_position;
};
