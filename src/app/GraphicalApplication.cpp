#include "app/GraphicalApplication.h"

#include "core/Clock.h"
#include "runtime/EventDispatcher.h"
#include "app/GarbageCollection.h"
#include "core/Logger.h"
#include "core/ThreadPool.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/FontManager.h"
#include "graphics/Graphics.h"
#include "image/Image.h"
#include "graphics/Painter.h"
#include "graphics/ParticleManager.h"
#include "graphics/TextureManager.h"
#include "graphics/WindowPixels.h"
#include "lua/LuaInterface.h"
#include "lua/luavaluecasts.h"
#include "platform/PlatformWindow.h"
#include "sound/SoundManager.h"
#include "stdext/thread.h"
#include "ui/UIManager.h"

#include <GLES2/gl2.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>
#include "core/StartupOrder.h"

GraphicalApplication g_app ZANTOR_STARTUP(Application);

namespace {

void sleepMillis(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Sets a flag for the lifetime of the guard.
class FlagScope
{
public:
    explicit FlagScope(std::atomic<bool>& flag) : m_flag(flag) { m_flag = true; }
    ~FlagScope() { m_flag = false; }

private:
    std::atomic<bool>& m_flag;
};

} // namespace

void GraphicalApplication::init(std::vector<std::string>& args, ApplicationContext* context)
{
    Application::init(args, context);

    m_drawEvents = context ? context->drawEvents : nullptr;

    g_window.init();
    g_window.hide();

    g_window.setOnResize([this](const Size& size) {
        if (m_running) {
            g_dispatcher.addEvent([this, size] { resize(size); });
            wakeDrawLoop();
        } else
            resize(size);
    });
    g_window.setOnInputEvent([this](const InputEvent& event) {
        if (m_running) {
            g_dispatcher.addEvent([this, event] { inputEvent(event); });
            wakeDrawLoop();
        } else
            inputEvent(event);
    });
    g_window.setOnClose([this] {
        g_dispatcher.addEvent([this] { close(); });
        wakeDrawLoop();
    });
    // Nothing can be shown or asked any more: no close request the scripts
    // could refuse, the program ends as after an exit, with a status that
    // says it did not end by choice.
    g_window.setOnConnectionLost([this] {
        m_exitStatus = 1;
        g_dispatcher.addEvent([this] { exit(); });
        wakeDrawLoop();
    });

    g_ui.init();

    g_graphics.init();
    g_drawPool.init(context ? context->spriteSize : 0);

    resize(g_window.getSize());

    // Opened once the first picture is on the screen, or first when a script
    // needs the device before that.
    g_sounds.initLater();

    m_mainFrameCounter.resetLastFrame();
    m_drawFrameCounter.resetLastFrame();
}

void GraphicalApplication::deinit()
{
    g_window.hide();
    Application::deinit();
}

void GraphicalApplication::terminate()
{
    g_particles.terminate();
    g_ui.terminate();

    Application::terminate();

    g_sounds.terminate();

    g_drawPool.terminate();
    delete g_painter;
    g_painter = nullptr;
    g_fonts.clearFonts();

    g_textures.terminate();
    g_graphics.terminate();

    g_window.terminate();

    m_terminated = true;
}

void GraphicalApplication::poll()
{
    GarbageCollection::poll();
    Application::poll();
    g_sounds.poll();
    g_particles.poll();
    // While the window is visible the client runs the text pass itself while
    // it records the pool over the map.
    if (!g_window.isVisible())
        g_textDispatcher.poll();
}

void GraphicalApplication::close()
{
    FlagScope scope(m_onInputEvent);
    Application::close();
}

void GraphicalApplication::mainPoll()
{
    g_clock.update();
    g_mainDispatcher.poll();
    processExitSignal();
    g_window.poll();

    const int64_t now = g_clock.millis();
    if (now - m_lastAnimatedTextureUpdate >= 16) {
        m_lastAnimatedTextureUpdate = now;
        g_textures.updateAnimatedTextures();
    }
}

void GraphicalApplication::run()
{
    mainPoll();
    poll();

    g_window.show();

    mainPoll();
    poll();

    g_luaInterface.callGlobalField("g_app", "onRun");

    std::future<void> drawTask = g_threadPool.submitTask([this] { drawLoop(); });

    m_running = true;

    while (!m_stopping) {
        mainPoll();
        if (!g_window.isVisible()) {
            sleepMillis(10);
            continue;
        }
        drawFrame();
    }

    std::exception_ptr failure;
    try {
        drawTask.get();
    } catch (...) {
        failure = std::current_exception();
    }

    m_running = false;
    m_stopping = false;
    g_dispatcherThreadIndex = -1;
    g_luaThreadIndex = -1;

    if (failure)
        std::rethrow_exception(failure);
}

void GraphicalApplication::drawFrame()
{
    // Nothing is drawn on a display that went away: the next poll ends the
    // program.
    if (!g_window.checkConnection())
        return;
    const bool exposed = g_window.takeExposure();
    bool changed = exposed;
    bool resized = false;
    const Size size = g_drawPool.getSize();
    if (size != m_painterResolution && g_painter) {
        m_painterResolution = size;
        g_painter->setResolution(size, Painter::makeProjectionMatrix(size));
        changed = resized = true;
    }

    // Every pool's newest recording is taken each frame, so that recording
    // goes on; the window is drawn and presented again only when one of them
    // shows something new. An unchanged picture stays on the screen as it
    // was, instead of being composited and swapped sixty times a second.
    // What the takes find is what the composites show: the draw thread's
    // next recordings wait for the frame's lock, the swap does not.
    std::unique_lock frame(g_drawPool.getFrameMutex());
    bool pictured = false;
    constexpr auto poolCount = static_cast<uint8_t>(DrawPoolType::LAST);
    for (uint8_t type = 0; type < poolCount; ++type)
        pictured = g_drawPool.takeRecording(static_cast<DrawPoolType>(type)) || pictured;
    if (changed || pictured) {
        // A back buffer that kept the last frame is drawn again only where
        // the pools changed (a caret's blink is a few pixels of a window).
        g_drawPool.compositeAll(g_window.isBackBufferPreserved(), exposed || resized);
        frame.unlock();
        g_window.swapBuffers();
        if (pictured && !m_firstPictureShown) {
            m_firstPictureShown = true;
            afterFirstPicture();
        }
    } else {
        g_drawPool.checkUnchangedFrame(g_window.isBackBufferPreserved());
        frame.unlock();
        // Unlimited, nothing to draw and no swap to wait on: no busy loop.
        if (m_mainFrameCounter.getTargetFps() == 0 && m_mainFrameCounter.getMaxFps() == 0)
            sleepMillis(1);
    }

    if (m_mainFrameCounter.update()) {
        const bool limited = g_window.isVerticalSync() || m_mainFrameCounter.getMaxFps() != 0 ||
                             m_mainFrameCounter.getTargetFps() != 0;
        m_drawFrameCounter.setTargetFps(limited ? 500 : 0);
        const uint16_t fps = m_mainFrameCounter.getFps();
        g_dispatcher.addEvent([fps] { g_luaInterface.callGlobalField("g_app", "onFps", fps); });
    }
}

void GraphicalApplication::afterFirstPicture()
{
    if (g_painter)
        g_painter->buildDeferredPrograms();
    // The device belongs to the draw thread while the loop runs; a script
    // that needed it earlier has opened it already.
    g_dispatcher.addEvent([] {
        if (g_sounds.isInitPending())
            g_sounds.init();
    });
    wakeDrawLoop();
}

void GraphicalApplication::drawLoop()
{
    const int16_t index = stdext::thread_index();
    g_dispatcherThreadIndex = index;
    g_luaThreadIndex = index;

    try {
        std::vector<std::future<void>> tasks;
        int idlePasses = 0;
        while (!m_stopping) {
            const uint64_t newPicturesBefore = g_drawPool.getNewPictureCount();
            poll();

            if (!g_window.isVisible()) {
                sleepMillis(10);
                continue;
            }

            if (!m_drawEvents || !m_drawEvents->canDraw(DrawPoolType::MAP)) {
                if (g_drawPool.canRepaint(DrawPoolType::FOREGROUND))
                    g_ui.render();
                m_drawFrameCounter.update();
                restWhileIdle(newPicturesBefore, idlePasses);
                continue;
            }

            m_drawEvents->preDraw();
            tasks.clear();
            g_drawPool.beginPass();
            // A pool whose recorder knows that nothing it shows changed is
            // not recorded, and a pass with nothing to record in a task
            // wakes no worker. The layers over the map are recorded in the
            // pass in which what they show changed (the map's recording
            // shows the same change), and otherwise when their time asks
            // and their refresh delay allows.
            if (m_drawEvents->canDraw(DrawPoolType::LIGHT) && m_drawEvents->mustRecord(DrawPoolType::LIGHT))
                tasks.push_back(g_threadPool.submitTask([this] { m_drawEvents->draw(DrawPoolType::LIGHT); }));
            if (g_drawPool.canRepaint(DrawPoolType::FOREGROUND))
                tasks.push_back(g_threadPool.submitTask([] { g_ui.render(); }));
            const bool information = m_drawEvents->mustRecord(DrawPoolType::CREATURE_INFORMATION);
            const bool texts = m_drawEvents->mustRecord(DrawPoolType::FOREGROUND_MAP);
            if (information || texts)
                tasks.push_back(g_threadPool.submitTask([this, information, texts] {
                    if (information)
                        m_drawEvents->draw(DrawPoolType::CREATURE_INFORMATION);
                    if (texts)
                        m_drawEvents->draw(DrawPoolType::FOREGROUND_MAP);
                }));
            m_drawEvents->draw(DrawPoolType::MAP);
            for (auto& task : tasks)
                task.get();
            g_drawPool.endPass();
            m_drawFrameCounter.update();
            restWhileIdle(newPicturesBefore, idlePasses);
        }
    } catch (const std::exception& e) {
        // The draw loop cannot go on; stop the program cleanly instead of
        // leaving a window that can never close.
        g_logger.error(std::string("GraphicalApplication::drawLoop: ") + e.what());
        m_stopping = true;
        throw;
    } catch (...) {
        g_logger.error("GraphicalApplication::drawLoop: unknown exception");
        m_stopping = true;
        throw;
    }
}

void GraphicalApplication::restWhileIdle(uint64_t newPicturesBefore, int& idlePasses)
{
    // Unlimited passes run flat out, as asked; a pass that recorded
    // something new may be followed by more (a step, a text that rises).
    if (m_drawFrameCounter.getTargetFps() == 0 || g_drawPool.getNewPictureCount() != newPicturesBefore) {
        idlePasses = 0;
        return;
    }
    if (++idlePasses < IDLE_PASSES_BEFORE_REST)
        return;
    std::unique_lock lock(m_drawWakeMutex);
    m_drawWake.wait_for(lock, std::chrono::milliseconds(IDLE_REST_MILLIS),
                        [this] { return m_drawWakeRequested || m_stopping; });
    m_drawWakeRequested = false;
}

void GraphicalApplication::wakeDrawLoop()
{
    {
        std::scoped_lock lock(m_drawWakeMutex);
        m_drawWakeRequested = true;
    }
    m_drawWake.notify_one();
}

void GraphicalApplication::resize(const Size& size)
{
    const float density = g_window.getDisplayDensity();
    g_drawPool.setSize(size);
    g_graphics.setViewportSize(size);

    const float inverse = 1.0f / density;
    const Size scaled(static_cast<int>(size.width() * inverse), static_cast<int>(size.height() * inverse));
    {
        FlagScope scope(m_onInputEvent);
        if (const auto& root = g_ui.getRootWidget())
            root->setRect(Rect(root->getRect().topLeft(), scaled));
    }

    // Frame buffers are GL objects of the main thread's context.
    g_mainDispatcher.addEvent([scaled] {
        if (DrawPool* pool = g_drawPool.get(DrawPoolType::FOREGROUND))
            pool->resize(scaled);
    });
}

void GraphicalApplication::inputEvent(const InputEvent& event)
{
    FlagScope scope(m_onInputEvent);
    g_ui.inputEvent(event);
}

bool GraphicalApplication::isScaled() const { return g_window.getDisplayDensity() != 1.0f; }

void GraphicalApplication::setHUDScale(float scale)
{
    g_window.setDisplayDensity(scale);
    resize(g_drawPool.getSize());
}

float GraphicalApplication::getHUDScale() const { return g_window.getDisplayDensity(); }

void GraphicalApplication::setLoadingAsyncTexture(bool value)
{
    if (m_drawEvents && m_drawEvents->isUsingProtobuf())
        value = true;
    m_loadingAsyncTexture = value;
    if (m_drawEvents)
        m_drawEvents->onTextureLoadingModeChanged(value);
}

void GraphicalApplication::doScreenshot(std::string fileName)
{
    if (fileName.empty())
        fileName = "screenshot.png";

    g_mainDispatcher.addEvent([fileName] {
        const Size size = g_drawPool.getSize();
        const int width = size.width();
        const int height = size.height();
        if (width <= 0 || height <= 0)
            return;
        auto pixels = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(width) * height * 4, 0);
        readWindowPixels(0, 0, width, height, pixels->data());

        g_threadPool.detachBackgroundTask([size, pixels, fileName] {
            try {
                auto image = std::make_shared<Image>(size, 4, pixels->data());
                image->flipVertically();
                auto& bytes = image->getPixels();
                for (size_t i = 3; i < bytes.size(); i += 4)
                    bytes[i] = 255;
                image->savePNG(fileName);
            } catch (const std::exception& e) {
                g_logger.error(std::string("Can't do screenshot: ") + e.what());
            }
        });
    });
}

void GraphicalApplication::doMapScreenshot(std::string fileName)
{
    if (m_drawEvents)
        m_drawEvents->doMapScreenshot(std::move(fileName));
}
