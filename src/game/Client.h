#pragma once

#include "app/ApplicationDrawEvents.h"

// The game layer's object that the application draws through. Its drawing
// hooks run on the draw thread and its recording tasks.
class Client : public ApplicationDrawEvents
{
public:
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
    bool isLoadingAsyncTexture() override;
    bool isUsingProtobuf() override;
    void onTextureLoadingModeChanged(bool loadingAsync) override;
    void doMapScreenshot(std::string fileName) override;

    float getEffectAlpha() const { return m_effectAlpha; }
    float getMissileAlpha() const { return m_missileAlpha; }
    void setEffectAlpha(float alpha) { m_effectAlpha = alpha; }
    void setMissileAlpha(float alpha) { m_missileAlpha = alpha; }

private:
    float m_effectAlpha = 1.0f;
    float m_missileAlpha = 1.0f;
    LuaRegistration m_luaRegistration = nullptr;
};

extern Client g_client;
