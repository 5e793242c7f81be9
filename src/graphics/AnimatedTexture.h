#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "graphics/Texture.h"

class Timer;

// A texture made of frame textures with per-frame durations and a loop count.
// It shows one frame at a time by borrowing that frame's GL name. update()
// runs on the main thread (the main loop, under the texture cache's reader
// lock) and on the draw thread (particles), so the shared animation state is
// guarded by its own mutex. getFrame() may run on any recording thread: it
// touches only the caller's index and timer and the frame list, which never
// changes after construction.
class AnimatedTexture : public Texture
{
public:
    AnimatedTexture(const Size& size, const std::vector<ImagePtr>& frames, const std::vector<uint16_t>& durations,
                    uint16_t numLoops, bool buildMipmaps = false, bool compress = false);
    ~AnimatedTexture() override;

    void create() override;
    void buildHardwareMipmaps() override;
    void setSmooth(bool smooth) override;
    void setRepeat(bool repeat) override;
    bool isAnimatedTexture() const override { return true; }

    void update();
    const TexturePtr& getFrame(uint32_t& frameIndex, Timer& timer) const;
    void restart();
    void setOnMap(bool onMap) { m_onMap = onMap; }
    bool isOnMap() const { return m_onMap; }

    uint32_t getCurrentFrame() const;
    uint32_t getCurrentLoop() const;
    bool isFinished() const;
    size_t getFramesCount() const { return m_frames.size(); }
    const std::vector<TexturePtr>& getFrames() const { return m_frames; }
    const std::vector<uint16_t>& getDurations() const { return m_durations; }
    uint32_t getNumLoops() const { return m_numLoops; }

private:
    void forEachFrameOnMainThread(std::function<void(Texture&)> action);

    std::vector<TexturePtr> m_frames;
    std::vector<uint16_t> m_durations;
    bool m_onMap = false;
    mutable std::mutex m_mutex;
    uint32_t m_currentFrame = 0;
    uint32_t m_currentLoop = 0;
    uint32_t m_numLoops = 0;
    int64_t m_lastChange = 0;
    bool m_finished = false;
};
