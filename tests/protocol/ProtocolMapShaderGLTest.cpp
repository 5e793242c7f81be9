// The server's map shader reaches the first map view only, with no fades;
// a creature's shader names a real program. A surfaceless GL context links
// the programs, so no X server is needed.
#include "ProtocolTestSupport.h"

#include "game/Monster.h"
#include "graphics/Graphics.h"
#include "graphics/ShaderManager.h"
#include "map/MapView.h"
#include "runtime/EventDispatcher.h"
#include "support/GLContext.h"

using namespace protocoltest;
using namespace testsupport;

namespace {

const char* kFragment = R"(
varying mediump vec2 v_TexCoord;
uniform sampler2D u_Tex0;
void main() { gl_FragColor = texture2D(u_Tex0, v_TexCoord); })";

class MapShader : public WireTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(context.isValid()) << context.error();
        WireTest::SetUp();
        g_graphics.init();
        use(profile(1098, {}));
        recordEvents({"onLoginError"});
        g_shaders.createFragmentShaderFromCode("Map - Night", kFragment);
        g_shaders.createFragmentShaderFromCode("Outfit - Glow", kFragment);
        ASSERT_TRUE(g_shaders.getShader("Map - Night") && g_shaders.getShader("Outfit - Glow"));
    }
    void TearDown() override
    {
        for (const MapViewPtr& view : std::vector<MapViewPtr>(g_map.getMapViews()))
            g_map.removeMapView(view);
        g_mainDispatcher.poll();
        g_shaders.clear();
        g_graphics.terminate();
        WireTest::TearDown();
    }
    static std::string shaderMessage(const std::string& name)
    {
        return bytes({0x37, int(name.size()), 0}) + name;
    }

    GLContext context;
};

} // namespace

TEST_F(MapShader, TheFirstMapViewTakesTheServersShaderAtOnceAndAnEmptyNameClearsIt)
{
    const auto first = std::make_shared<MapView>();
    const auto second = std::make_shared<MapView>();
    g_map.addMapView(first);
    g_map.addMapView(second);

    EXPECT_EQ(parse(protocol, shaderMessage("Map - Night") + sentinel()), 0);
    g_mainDispatcher.poll(); // the switch is posted to the main thread
    EXPECT_EQ(first->getShader(), g_shaders.getShader("Map - Night"));
    EXPECT_FALSE(first->isSwitchingShader()) << "no fade-out";
    EXPECT_FALSE(second->getShader());
    EXPECT_EQ(events().back(), "onLoginError:end");

    // An unknown name, like an empty one, leaves the view without a shader.
    for (const char* name : {"no such shader", ""}) {
        EXPECT_EQ(parse(protocol, shaderMessage("Map - Night")), 0);
        g_mainDispatcher.poll();
        ASSERT_TRUE(first->getShader());
        EXPECT_EQ(parse(protocol, shaderMessage(name) + sentinel()), 0);
        g_mainDispatcher.poll();
        EXPECT_FALSE(first->getShader()) << name;
    }

    // A creature's shader is the program of that name; an empty one none.
    const auto creature = std::make_shared<Monster>();
    creature->setId(800);
    g_map.addCreature(creature);
    const std::string id = bytes({0x36, 0x20, 3, 0, 0});
    EXPECT_EQ(parse(protocol, id + bytes({13, 0}) + "Outfit - Glow"), 0);
    EXPECT_EQ(creature->getShaderId(), g_shaders.getShader("Outfit - Glow")->getId());
    EXPECT_EQ(parse(protocol, id + bytes({0, 0})), 0);
    EXPECT_EQ(creature->getShaderId(), 0);
}
