/*
 * Plays a list of frame textures by lending the id of the frame that is due to the animated
 * texture itself. Until create() has given the frames their ids, update() cannot start the
 * clockwork: it advances only once an id has been taken over. From then on it moves at most one
 * frame per call and asks the matching draw pool to repaint. getFrame() plays the same frames for
 * a caller with its own index and timer and leaves the shared counters alone.
 */
#include "graphics/AnimatedTexture.h"

#include "core/Clock.h"
#include "runtime/EventDispatcher.h"
#include "core/Timer.h"
#include "graphics/DrawPool.h"
#include "graphics/DrawPoolManager.h"
#include "image/Image.h"

AnimatedTexture::AnimatedTexture(const Size& size, const std::vector<ImagePtr>& frames, const std::vector<uint16_t>& durations,
                                 uint16_t numLoops, bool buildMipmaps, bool compress)
{
    // A refused size leaves the frame list empty, which create, update and getFrame each check
    // before they index it.
    if (!setupSize(size))
        return;
    m_frames.reserve(frames.size());
    for (const ImagePtr& image : frames)
        m_frames.push_back(std::make_shared<Texture>(image, buildMipmaps, compress));
    m_durations = durations;
    // Every frame has a duration, so the animation never reads past the list.
    m_durations.resize(m_frames.size(), 0);
    m_numLoops = numLoops;
    m_lastChange = g_clock.millis();
}

AnimatedTexture::~AnimatedTexture()
{
    // The name belongs to a frame, which deletes it itself.
    setId(0);
}

void AnimatedTexture::create()
{
    std::lock_guard lock(m_mutex);
    // The current frame stands for all of them, since the loop below creates them together.
    if (m_frames.empty() || m_frames[m_currentFrame]->getId() != 0)
        return;
    for (const TexturePtr& frame : m_frames)
        frame->create();
}

void AnimatedTexture::forEachFrameOnMainThread(std::function<void(Texture&)> action)
{
    // The queued work keeps this texture alive until it has run.
    auto self = std::static_pointer_cast<AnimatedTexture>(shared_from_this());
    g_mainDispatcher.addEvent([self, action = std::move(action)] {
        for (const TexturePtr& frame : self->m_frames)
            action(*frame);
    });
}

void AnimatedTexture::buildHardwareMipmaps()
{
    if (m_flags & HardwareMipmaps)
        return;
    setFlag(HardwareMipmaps, true);
    forEachFrameOnMainThread([](Texture& frame) { frame.buildHardwareMipmaps(); });
}

void AnimatedTexture::setSmooth(bool smooth)
{
    setFlag(Smooth, smooth);
    forEachFrameOnMainThread([smooth](Texture& frame) { frame.setSmooth(smooth); });
}

void AnimatedTexture::setRepeat(bool repeat)
{
    setFlag(Repeat, repeat);
    forEachFrameOnMainThread([repeat](Texture& frame) { frame.setRepeat(repeat); });
}

void AnimatedTexture::update()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_finished || m_frames.empty())
            return;
        if (getId() != 0) {
            const int64_t now = g_clock.millis();
            // A late call does not catch up: with a duration of 100 and 250 ms gone by, it still
            // advances a single frame and counts anew from now.
            if (now - m_lastChange < m_durations[m_currentFrame])
                return;
            m_lastChange = now;
            m_finished = false;
            if (++m_currentFrame >= m_frames.size()) {
                m_currentFrame = 0;
                // Zero loops means endless play. With two loops, the second wrap sets the flag,
                // and the animation rests on frame 0, whose id is still taken over below.
                if (m_numLoops != 0 && ++m_currentLoop >= m_numLoops)
                    m_finished = true;
            }
        }
        setId(m_frames[m_currentFrame]->getId());
    }
    if (DrawPool* pool = g_drawPool.get(m_onMap ? DrawPoolType::MAP : DrawPoolType::FOREGROUND))
        pool->forceRepaint();
}

const TexturePtr& AnimatedTexture::getFrame(uint32_t& frameIndex, Timer& timer) const
{
    static const TexturePtr none;
    if (m_frames.empty())
        return none;
    // The index is the caller's and may lie beyond this list, so it is brought into range before
    // the duration lookup.
    if (frameIndex >= m_frames.size())
        frameIndex = 0;
    if (timer.elapsedMillis() >= m_durations[frameIndex]) {
        timer.restart();
        if (++frameIndex >= m_frames.size())
            frameIndex = 0;
    }
    return m_frames[frameIndex];
}

void AnimatedTexture::restart()
{
    std::lock_guard lock(m_mutex);
    m_lastChange = g_clock.millis();
    m_finished = false;
    m_currentFrame = 0;
    m_currentLoop = 0;
}

uint32_t AnimatedTexture::getCurrentFrame() const
{
    std::lock_guard lock(m_mutex);
    return m_currentFrame;
}

uint32_t AnimatedTexture::getCurrentLoop() const
{
    std::lock_guard lock(m_mutex);
    return m_currentLoop;
}

bool AnimatedTexture::isFinished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}
