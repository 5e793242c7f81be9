#pragma once

// The one list of the global objects that need code to be built, in the order
// they are built before main runs; they are destroyed in the reverse order
// after main returns. Every such definition names its step here, so the order
// does not depend on how the linker arranges translation units:
//
//     Logger g_logger ZANTOR_STARTUP(Logger);
//
// Program start (the clock's zero) and the main thread's index come before
// all of these (they are taken first of all), so every later step already
// runs on a known clock and a known main thread. Globals with constant
// initialisation (the clock's snapshot, the Lua interface, the painter
// pointer, plain counters) are part of the program image and need no step.
namespace startup {

enum Step : int
{
    Client = 3,
    GameConfig = 4,
    Game = 5,
    Things = 6,
    Sprites = 7,
    Map = 8,
    AttachedEffects = 9,
    RequestWatchdog = 10,
    ThreadPool = 11,
    Configs = 12,
    Dispatcher = 13,
    TextDispatcher = 14,
    MainDispatcher = 15,
    Application = 16,
    Logger = 17,
    Modules = 18,
    Resources = 19,
    DrawPool = 21,
    Fonts = 22,
    Graphics = 23,
    Particles = 24,
    Shaders = 25,
    Textures = 26,
    GameIoContext = 27,
    OutputBufferPool = 28,
    Http = 29,
    PlatformTables = 30,
    Platform = 31,
    Window = 32,
    Proxy = 33,
    Minimap = 34,
    Sounds = 35,
    DispatcherPosts = 36,
    Ui = 37,
    Crypt = 38,
    Mouse = 39,
};

} // namespace startup

#define ZANTOR_STARTUP(step) __attribute__((init_priority(1000 + ::startup::step)))
