/*
 * Fills one Lua table, g_app, from the global application object in two steps. The first function
 * declares the table and binds identity, build facts, startup options and the exit and restart
 * calls; the second adds frame rate, drawing, scaling and screenshot functions. The first must
 * therefore run before the second.
 */
#include "bindings/framework/FrameworkBindings.h"

#include "app/GraphicalApplication.h"
#include "bindings/framework/SingletonBinder.h"

void registerApplicationBindings()
{
    using App = GraphicalApplication;
    // App is named explicitly, so the binder works with GraphicalApplication even where a member
    // pointer has a base class's type, as it does for inherited members.
    auto bind = singletonBinder<App>("g_app", &g_app);

    bind("setName", &App::setName);
    bind("setCompactName", &App::setCompactName);
    bind("setOrganizationName", &App::setOrganizationName);
    bind("isRunning", &App::isRunning);
    bind("isStopping", &App::isStopping);
    bind("getName", &App::getName);
    bind("getCompactName", &App::getCompactName);
    bind("getVersion", &App::getVersion);
    bind("getBuildCompiler", &App::getBuildCompiler);
    bind("getBuildDate", &App::getBuildDate);
    bind("getBuildRevision", &App::getBuildRevision);
    bind("getBuildCommit", &App::getBuildCommit);
    bind("getBuildType", &App::getBuildType);
    bind("getBuildArch", &App::getBuildArch);
    bind("getOs", &App::getOs);
    bind("getStartupOptions", &App::getStartupOptions);
    bind("exit", &App::exit);
    bind("restart", &App::restart);
}

// The members of the graphical application, bound into the g_app table the
// first block declared.
void registerGraphicalApplicationBindings()
{
    using App = GraphicalApplication;
    // This binder only adds functions. Using singletonBinder here would declare g_app a second
    // time.
    auto bind = singletonFunctionBinder<App>("g_app", &g_app);

    bind("isOnInputEvent", &App::isOnInputEvent);
    bind("optimize", &App::optimize);
    bind("forceEffectOptimization", &App::forceEffectOptimization);
    bind("setDrawEffectOnTop", &App::setDrawEffectOnTop);
    bind("getFps", &App::getFps);
    // The maximum and the target frame rate are separate settings with their own getter and
    // setter; only the target has a reset.
    bind("getMaxFps", &App::getMaxFps);
    bind("setMaxFps", &App::setMaxFps);
    bind("getTargetFps", &App::getTargetFps);
    bind("setTargetFps", &App::setTargetFps);
    bind("resetTargetFps", &App::resetTargetFps);
    bind("isDrawingTexts", &App::isDrawingTexts);
    bind("setDrawTexts", &App::setDrawTexts);
    bind("setLoadingAsyncTexture", &App::setLoadingAsyncTexture);
    bind("isEncrypted", &App::isEncrypted);
    bind("isScaled", &App::isScaled);
    // None of the four scale setters has a reader bound, so scripts must keep the values they set.
    bind("setHUDScale", &App::setHUDScale);
    bind("setCreatureInformationScale", &App::setCreatureInformationScale);
    bind("setAnimatedTextScale", &App::setAnimatedTextScale);
    bind("setStaticTextScale", &App::setStaticTextScale);
    bind("doScreenshot", &App::doScreenshot);
    bind("doMapScreenshot", &App::doMapScreenshot);
}
