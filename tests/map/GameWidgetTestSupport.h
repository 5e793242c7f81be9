#pragma once

#include <array>
#include <vector>

#include "assets/ThingTypeManager.h"
#include "game/Game.h"
#include "map/Minimap.h"
#include "map/UIGraph.h"
#include "map/UIMapAnchorLayout.h"
#include "map/UIMinimap.h"
#include "map/UIProgressRect.h"
#include "map/UISprite.h"
#include "platform/PlatformWindow.h"
#include "ui/UIAnchorLayout.h"
#include "support/DatWriter.h"
#include "support/MountedDir.h"
#include "support/UIWidgetTestSupport.h"

namespace widgettest {

// Writes the thing-type file into the folder and loads it into g_things, with
// g_game at the file's client version and features.
inline bool loadThingTypes(testsupport::MountedDir& dir, const testsupport::DatWriter& dat)
{
    dir.write("things.dat", dat.bytes());
    g_game.setClientVersion(dat.layout().clientVersion);
    g_game.setFeature(Zan::GameSpritesU32, dat.layout().spritesU32);
    g_game.setFeature(Zan::GameEnhancedAnimations, dat.layout().enhancedAnimations);
    return g_things.loadDat("/things.dat");
}

// The game widgets over a fresh Lua state with their classes declared (so
// that their Lua events reach the scripts), drawing into the real
// user-interface pool, with the minimap's floors set up.
class GameWidgetTest : public uitest::PooledWidgetTest
{
public:
    using Triangle = std::array<Point, 3>;
    // A filled or textured rect of a recording, with its colour and texture.
    struct Quad
    {
        Rect rect;
        Color color;
        TexturePtr texture;
    };

protected:
    void SetUp() override
    {
        PooledWidgetTest::SetUp();
        g_luaInterface.declareClass<UILayout, LuaObject>();
        g_luaInterface.declareClass<UIAnchorLayout, UILayout>();
        g_luaInterface.declareClass<UISprite, UIWidget>();
        g_luaInterface.declareClass<UIMinimap, UIWidget>();
        g_luaInterface.declareClass<UIProgressRect, UIWidget>();
        g_luaInterface.declareClass<UIGraph, UIWidget>();
        g_luaInterface.declareClass<UIMapAnchorLayout, UIAnchorLayout>();
        g_minimap.init();
        setMouse(Point(-1000, -1000));
    }
    void TearDown() override
    {
        g_minimap.clean();
        setMouse(Point(-1000, -1000));
        PooledWidgetTest::TearDown();
    }

    // The pointer where the window last saw it (the graph's hover reads it).
    static void setMouse(const Point& point)
    {
        // The window's writer is for its own event handling; a derived
        // name reaches it without a window.
        struct Writer : PlatformWindow
        {
            static void set(PlatformWindow& window, const Point& p) { (window.*&Writer::setMousePosition)(p); }
        };
        Writer::set(g_window, point);
    }

    // The untextured triangles of a recording, three corners each, in order.
    static std::vector<Triangle> triangles(const std::vector<DrawPool::QueuedDraw>& draws)
    {
        std::vector<Triangle> result;
        for (const auto& draw : draws) {
            if (draw.state.texture || !draw.coords)
                continue;
            const VertexArray& v = draw.coords->getVertexArray();
            for (int i = 0; i + 2 < v.vertexCount(); i += 3) {
                Triangle t;
                for (int k = 0; k < 3; ++k)
                    t[size_t(k)] = Point(int(v.vertices()[(i + k) * 2]), int(v.vertices()[(i + k) * 2 + 1]));
                result.push_back(t);
            }
        }
        return result;
    }

    // The rects a recording fills or textures: the bounds of each run of six
    // vertices, with the draw's colour and texture.
    static std::vector<Quad> quads(const std::vector<DrawPool::QueuedDraw>& draws)
    {
        std::vector<Quad> result;
        for (const auto& draw : draws) {
            if (!draw.coords)
                continue;
            const VertexArray& v = draw.coords->getVertexArray();
            for (int i = 0; i + 5 < v.vertexCount(); i += 6) {
                float left = v.vertices()[i * 2], top = v.vertices()[i * 2 + 1], right = left, bottom = top;
                for (int k = 1; k < 6; ++k) {
                    left = std::min(left, v.vertices()[(i + k) * 2]);
                    right = std::max(right, v.vertices()[(i + k) * 2]);
                    top = std::min(top, v.vertices()[(i + k) * 2 + 1]);
                    bottom = std::max(bottom, v.vertices()[(i + k) * 2 + 1]);
                }
                // The vertices reach one past the right and bottom edges.
                result.push_back({ Rect(Point(int(left), int(top)), Point(int(right) - 1, int(bottom) - 1)), draw.state.color,
                                   draw.state.texture });
            }
        }
        return result;
    }

    // The deferred actions of a recording (line strips of the graph).
    static size_t actions(const std::vector<DrawPool::QueuedDraw>& draws)
    {
        size_t count = 0;
        for (const auto& draw : draws)
            count += draw.action != nullptr && !draw.coords;
        return count;
    }

    template<typename W>
    static std::shared_ptr<W> widget(const Rect& rect)
    {
        auto w = std::make_shared<W>();
        w->setRect(rect);
        return w;
    }
};

} // namespace widgettest
