#pragma once

#include <atomic>
#include <memory>

#include "app/ApplicationDrawEvents.h"

class GameMapWidget;

// The game layer's object that the application reaches it through: it starts
// and stops the game layer's singletons in their order, and it is the
// application's draw events, through which the draw loop asks what to draw
// and has the game map widget record the map pools. One static instance,
// g_client; the application only refers to it.
//
// Threads: init and terminate run on the main thread outside the draw loop;
// preDraw, draw(0), canDraw and mustRecord on the draw thread; draw(2), and
// draw(1) followed by draw(3), in two pool tasks while the draw thread records
// pool 0.
// The map widget is set only by draw(0) and cleared by a draw while offline
// and by terminate; it is held atomically so the pool tasks read it safely.
class Client : public ApplicationDrawEvents
{
public:
    // The id of the game map widget in the widget tree.
    static constexpr const char* MapWidgetId = "gameMapPanel";

    // Installs the game layer's Lua API; the first step of init, so it runs
    // after the framework's registration and before the first script.
    void registerLuaFunctions();
    // The registration lives in the bindings, which build on the game layer:
    // main hands it over before init.
    using LuaRegistration = void (*)();
    void setLuaRegistration(LuaRegistration registration) { m_luaRegistration = registration; }

    void init();
    void terminate();

    void preDraw() override;
    void draw(DrawPoolType type) override;
    bool canDraw(DrawPoolType type) const override;
    bool mustRecord(DrawPoolType type) override;
    bool isLoadingAsyncTexture() override;
    bool isUsingProtobuf() override;
    void onTextureLoadingModeChanged(bool loadingAsync) override;
    void doMapScreenshot(std::string fileName) override;

    // The game map widget found by the last map-pool draw, or null.
    std::shared_ptr<GameMapWidget> getMapWidget() const { return m_mapWidget.load(); }

    float getEffectAlpha() const { return m_effectAlpha; }
    float getMissileAlpha() const { return m_missileAlpha; }
    void setEffectAlpha(float alpha) { m_effectAlpha = alpha; }
    void setMissileAlpha(float alpha) { m_missileAlpha = alpha; }

private:
    std::atomic<std::shared_ptr<GameMapWidget>> m_mapWidget;
    float m_effectAlpha = 1.0f;
    float m_missileAlpha = 1.0f;
    LuaRegistration m_luaRegistration = nullptr;
};

extern Client g_client;
