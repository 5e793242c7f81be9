// A layout file (.zaui) loaded by the UI manager: style declarations with
// their bases and a main widget tree built through the scripts' class table.
// Bad documents are logged and give no widget, never a crash.
#include <memory>

#include "LoaderFuzzing.h"
#include "runtime/EventDispatcher.h"
#include "lua/LuaInterface.h"
#include "lua/luabinder.h"
#include "ui/UIManager.h"
#include "ui/UIWidget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool luaReady = (fuzzing::startLua([] {
                                      g_luaInterface.declareClass<UIWidget, LuaObject>();
                                      g_luaInterface.addClassStaticFunction<UIWidget>(
                                          "create", [] { return std::make_shared<UIWidget>(); });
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
