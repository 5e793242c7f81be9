// A layout file (.zaui) loaded by the UI manager: style declarations with
// their bases and a main widget tree built through the scripts' class table,
// the game layer's widgets and their style keys among them. Bad documents
// are logged and give no widget, never a crash.
#include <memory>

#include "LoaderFuzzing.h"
#include "assets/ThingTypeManager.h"
#include "runtime/EventDispatcher.h"
#include "lua/LuaInterface.h"
#include "lua/luabinder.h"
#include "map/Minimap.h"
#include "map/UICreature.h"
#include "map/UIEffect.h"
#include "map/UIGraph.h"
#include "map/UIItem.h"
#include "map/UIMinimap.h"
#include "map/UIMissile.h"
#include "map/UIProgressRect.h"
#include "map/UISprite.h"
#include "ui/UIManager.h"
#include "ui/UIWidget.h"

namespace {

// A game widget class the layouts can name, made by its create.
template<typename W>
void declareWidget()
{
    g_luaInterface.declareClass<W, UIWidget>();
    g_luaInterface.addClassStaticFunction<W>("create", [] { return std::make_shared<W>(); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool luaReady = (fuzzing::startLua([] {
                                      g_luaInterface.declareClass<UIWidget, LuaObject>();
                                      g_luaInterface.addClassStaticFunction<UIWidget>(
                                          "create", [] { return std::make_shared<UIWidget>(); });
                                      declareWidget<UIItem>();
                                      declareWidget<UIEffect>();
                                      declareWidget<UIMissile>();
                                      declareWidget<UISprite>();
                                      // A creature widget's own creature raises its events.
                                      g_luaInterface.declareClass("AttachableObject", "LuaObject");
                                      g_luaInterface.declareClass("Thing", "AttachableObject");
                                      g_luaInterface.declareClass("Creature", "Thing");
                                      declareWidget<UICreature>();
                                      declareWidget<UIProgressRect>();
                                      declareWidget<UIGraph>();
                                      declareWidget<UIMinimap>();
                                      // As the client starts them: no thing types loaded.
                                      g_things.init();
                                      g_minimap.init();
                                  }),
                                  true);
    (void)luaReady;
    fuzzing::writeFile("layout.zaui", data, size);
    if (const UIWidgetPtr widget = g_ui.loadUI("/layout", nullptr))
        widget->destroy();
    g_ui.clearStyles();
    g_dispatcher.poll();
    // The scripts' handles of this run's widgets go with their userdata.
    g_luaInterface.collectGarbage();
    return 0;
}
