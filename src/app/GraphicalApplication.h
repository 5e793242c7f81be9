#pragma once

#include "app/Application.h"
#include "app/FrameCounter.h"
#include "stdext/Size.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

struct InputEvent;

// The application with a window: brings up the window, graphics, draw pools,
// user interface and sound, and runs the two loops. The main thread runs
// run(), mainPoll() and the pool replay; the draw thread (one pool worker)
// runs drawLoop(), both polls and every call into Lua while the loop runs.
class GraphicalApplication : public Application
{
public:
    void init(std::vector<std::string>& args, ApplicationContext* context) override;
    void deinit() override;
    void terminate() override;
    void poll() override;
    void close() override;

    void run();
    void mainPoll();

    void resize(const Size& size);
    void inputEvent(const InputEvent& event);

    bool isOnInputEvent() const { return m_onInputEvent; }
    void optimize(bool value) { m_optimize = value; }
    void forceEffectOptimization(bool value) { m_forceEffectOptimization = value; }
    void setDrawEffectOnTop(bool value) { m_drawEffectOnTop = value; }
    void setDrawTexts(bool value) { m_drawTexts = value; }
    void setLoadingAsyncTexture(bool value);
    bool isOptimized() const { return m_optimize; }
    // Whether the game saves work (shorter texts, effects on top): the
    // optimize switch is on and the frame rate is below 58 without being
    // above the maximum frame rate (0: no maximum).
    bool canOptimize() const
    {
        const uint16_t fps = getFps();
        const uint16_t maxFps = getMaxFps();
        return m_optimize && fps < 58 && (maxFps == 0 || fps <= maxFps);
    }
    bool isForcingEffectOptimization() const { return m_forceEffectOptimization; }
    bool isDrawingEffectsOnTop() const { return m_drawEffectOnTop; }
    bool isDrawingTexts() const { return m_drawTexts; }
    bool isLoadingAsyncTexture() const { return m_loadingAsyncTexture; }

    uint16_t getFps() const { return m_mainFrameCounter.getFps(); }
    uint16_t getMaxFps() const { return m_mainFrameCounter.getMaxFps(); }
    void setMaxFps(uint16_t fps) { m_mainFrameCounter.setMaxFps(fps); }
    uint16_t getTargetFps() const { return m_mainFrameCounter.getTargetFps(); }
    void setTargetFps(uint16_t fps) { m_mainFrameCounter.setTargetFps(fps); }
    void resetTargetFps() { m_mainFrameCounter.resetTargetFps(); }
    FrameCounter& mainFrameCounter() { return m_mainFrameCounter; }
    FrameCounter& drawFrameCounter() { return m_drawFrameCounter; }

    bool isScaled() const;
    void setHUDScale(float scale);
    float getHUDScale() const;
    float getCreatureInformationScale() const { return m_creatureInformationScale; }
    void setCreatureInformationScale(float scale) { m_creatureInformationScale = scale; }
    float getAnimatedTextScale() const { return m_animatedTextScale; }
    void setAnimatedTextScale(float scale) { m_animatedTextScale = scale; }
    float getStaticTextScale() const { return m_staticTextScale; }
    void setStaticTextScale(float scale) { m_staticTextScale = scale; }

    void doScreenshot(std::string fileName);
    void doMapScreenshot(std::string fileName);

    const std::shared_ptr<ApplicationDrawEvents>& getDrawEvents() const { return m_drawEvents; }

    // While the passes of the draw loop record nothing new (the last
    // IDLE_PASSES_BEFORE_REST of them), each rests up to IDLE_REST_MILLIS
    // more, so that a still screen does not wake the draw thread five hundred
    // times a second; what the main thread posts (input, a resize, a close)
    // ends a rest at once, a network message or a scheduled event waits for
    // its end, within a frame at sixty a second.
    static constexpr int IDLE_PASSES_BEFORE_REST = 4;
    static constexpr int IDLE_REST_MILLIS = 6;

private:
    void drawLoop();
    void drawFrame();
    // Main thread, once the first picture of the pools is presented: the
    // work left out of the way to it (the programs that picture does not
    // draw with, the sound device) is done.
    void afterFirstPicture();
    // Draw thread, after a pass: rests while the passes record nothing new.
    void restWhileIdle(uint64_t newPicturesBefore, int& idlePasses);
    // Any thread: ends the draw loop's rest, after a post for it.
    void wakeDrawLoop();

    std::atomic<bool> m_onInputEvent{false};
    bool m_optimize = true;
    bool m_forceEffectOptimization = true;
    bool m_drawEffectOnTop = false;
    bool m_drawTexts = true;
    bool m_loadingAsyncTexture = false;
    float m_creatureInformationScale = 1.0f;
    float m_animatedTextScale = 1.0f;
    float m_staticTextScale = 1.0f;
    FrameCounter m_mainFrameCounter;
    FrameCounter m_drawFrameCounter;
    std::mutex m_drawWakeMutex;
    std::condition_variable m_drawWake;
    bool m_drawWakeRequested = false;
    std::shared_ptr<ApplicationDrawEvents> m_drawEvents;
    int64_t m_lastAnimatedTextureUpdate = 0;
    Size m_painterResolution;
    bool m_firstPictureShown = false;
};

extern GraphicalApplication g_app;
