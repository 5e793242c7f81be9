/*
 * Computes a rising text's place and alpha afresh from its timer, so no motion is stored between
 * frames. onAppear restarts that timer and schedules the removal; drawText reads it for rise,
 * drift and fade, and merge reads it to judge the text's age. All three work from the same
 * configured duration.
 */
#include "game/AnimatedText.h"

#include <charconv>
#include <limits>
#include <optional>

#include "app/GraphicalApplication.h"
#include "assets/GameConfig.h"
#include "core/Clock.h"
#include "game/Game.h"
#include "game/TextBox.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/Alignment.h"
#include "map/Map.h"
#include "runtime/EventDispatcher.h"
#include "stdext/format.h"

namespace {

// A text that is a whole 32-bit number: digits with an optional leading minus.
std::optional<int32_t> readNumber(const std::string& text)
{
    // The whole text must be used up: "12a" stops before the end and "2147483648" is out of range,
    // so both give nothing.
    int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || last != end || text.empty() || text.front() == '+')
        return std::nullopt;
    return value;
}

} // namespace

AnimatedText::AnimatedText()
{
    m_cachedText.setFont(g_gameConfig.getAnimatedTextFont());
    m_cachedText.setAlign(Fw::AlignLeft);
}

AnimatedText::AnimatedText(const std::string& text, int colorIndex) : AnimatedText()
{
    // A colour the palette lacks leaves the text white rather than unseen.
    if (Color::isPaletteIndex(colorIndex))
        m_color = Color::from8bit(colorIndex);
    m_cachedText.setText(text);
}

void AnimatedText::onAppear()
{
    m_animationTimer.restart();
    int lifetime = g_gameConfig.getAnimatedTextDuration();
    if (g_app.canOptimize())
        lifetime >>= 1;
    // The event shares ownership, so the text lives until its removal has run. A halved lifetime
    // does not speed up the motion: with 1000 ms the removal is due at 500, before the fade begins
    // at 833.
    const auto self = std::static_pointer_cast<AnimatedText>(asLuaObject());
    g_textDispatcher.scheduleEvent([self] { g_map.removeAnimatedText(self); }, lifetime);
}

bool AnimatedText::merge(const AnimatedTextPtr& other)
{
    if (!other || other.get() == this)
        return false;
    if (other->m_color.rgba() != m_color.rgba() || other->m_cachedText.getFont() != m_cachedText.getFont())
        return false;
    // With 1000 ms a text absorbs others up to 400. The timer is not restarted, so a sum leaves
    // when the first number would have.
    if (static_cast<float>(m_animationTimer.elapsedMillis()) > static_cast<float>(g_gameConfig.getAnimatedTextDuration()) * 0.4f)
        return false;
    const std::optional<int32_t> mine = readNumber(m_cachedText.getText());
    const std::optional<int32_t> theirs = readNumber(other->m_cachedText.getText());
    if (!mine || !theirs)
        return false;
    // A sum that leaves 32 bits is not a merge: both texts stay.
    const int64_t sum = int64_t{ *mine } + *theirs;
    if (sum < std::numeric_limits<int32_t>::min() || sum > std::numeric_limits<int32_t>::max())
        return false;
    const std::string text = stdext::format_string("%d", static_cast<int32_t>(sum));
    if (text != m_cachedText.getText())
        m_cachedText.setText(text);
    return true;
}

void AnimatedText::drawText(const Point& dest, const Rect& visibleRect)
{
    const int duration = g_gameConfig.getAnimatedTextDuration();
    if (duration <= 0)
        return;
    // It rises with every frame, into the view or out of it.
    g_drawPool.noteChangeAt(g_clock.millis());
    const float d = static_cast<float>(duration);
    const float t = static_cast<float>(m_animationTimer.elapsedMillis());
    const float scale = g_app.getAnimatedTextScale();
    const Size& size = m_cachedText.getTextSize();
    const int w = size.width();
    const int h = size.height();

    // Centres the text on a point 24 / scale right of dest: at scale 1, width 40 and dest.x 100, x
    // is 104.
    int64_t x = textbox::coordinate((1.0f / scale) * 24.0f - static_cast<float>(w) * 0.5f + static_cast<float>(dest.x));
    if (g_game.getFeature(Zan::GameAnimatedTextDrift)) {
        const auto squared = static_cast<float>(int64_t{ duration } * duration);
        // At scale 1 the text has moved 4 pixels left at half its duration and 12 at the end.
        x = textbox::coordinate(static_cast<float>(x) - (scale * 8.0f * t * t / squared + scale * 4.0f * t / d));
    }
    x += m_offset.x;
    // At scale 1 it rises 48 pixels, from dest.y + 8 to dest.y - 40.
    int64_t y = textbox::coordinate((1.0f / scale) * 8.0f - scale * 48.0f * t / d + static_cast<float>(dest.y)) + m_offset.y;

    const std::optional<Rect> box = textbox::at(x, y, w, h);
    if (!box || !visibleRect.contains(*box))
        return;
    if (scale != 1.0f) {
        // Amounts to x / scale: at scale 2, 300 becomes 150. The visibility test above uses the
        // unscaled place.
        x = textbox::coordinate(static_cast<float>(x) - static_cast<float>(x) * (1.0f - 1.0f / scale));
        y = textbox::coordinate(static_cast<float>(y) - static_cast<float>(y) * (1.0f - 1.0f / scale));
    }
    const std::optional<Rect> scaled = textbox::at(x, y, w, h);
    if (!scaled)
        return;

    Color color = m_color;
    // With 1000 ms the fade starts at about 833, and at 917 alpha is about one half.
    const auto fadeStart = static_cast<float>(static_cast<double>(duration) * 0.8333333333333334);
    if (t > fadeStart)
        color.setAlpha(1.0f - (t - fadeStart) / (d - fadeStart));
    m_cachedText.draw(*scaled, color);
}
