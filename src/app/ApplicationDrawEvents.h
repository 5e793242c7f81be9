#pragma once

#include <cstdint>
#include <string>

enum class DrawPoolType : uint8_t;

// The drawing hooks that the application calls on the game layer's client
// object each frame (from the draw thread and its recording tasks).
class ApplicationDrawEvents
{
public:
    virtual ~ApplicationDrawEvents() = default;

    virtual void preDraw() = 0;
    virtual void draw(DrawPoolType type) = 0;
    virtual bool canDraw(DrawPoolType type) const = 0;
    // Whether the pool's next recording may show something its last one did
    // not: the pass draws only the pools that may, and starts no task for
    // none. Draw thread, after preDraw and before the pass's pool tasks.
    virtual bool mustRecord(DrawPoolType type) = 0;
    virtual bool isLoadingAsyncTexture() = 0;
    virtual bool isUsingProtobuf() = 0;
    virtual void onTextureLoadingModeChanged(bool loadingAsync) = 0;
    virtual void doMapScreenshot(std::string fileName) = 0;
};
