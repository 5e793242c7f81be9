#pragma once

// The bundled game screen measured as a whole program: a module added to a
// copy of data/ enters the world of a fake game server at 127.0.0.1 with
// generated game files (no login window is filled in), writes "ready" at the
// game's start and ends the program after the run. Standing still, nothing
// moves but the console's caret; walking, the module asks for a step at a
// fixed period, alternately north and south, and the measuring thread
// answers each with the move and the new row (and each line the player says
// with its speech, as a server echoes it).
//
// Two kinds of frame are counted. A draw-thread frame is one pass of the draw
// loop, as the draw thread's frame counter counts them: one poll of the game
// dispatcher, then the recording of whichever pools are due. The module
// counts them with an event that posts itself again, which runs once per
// pass (an event posted by an event runs in the next pass), only when asked
// to, as it costs the draw thread a little and keeps its loop from ever
// waiting. A presented frame is one the main loop counts, the rate the
// scripts read from g_app.getFps(); a frame that shows nothing new is counted
// without being drawn. Every 250 ms the module writes the time since the
// game's start, that rate and the passes so far to "samples.txt"; the
// module's first lines name the draw thread for measure().

#include "ProgramRun.h"

#include <string>
#include <vector>

namespace benchrun {

// Standing still (on plain ground, in the furnished world, where a torch of
// two animation phases burns three tiles away, or among twenty such torches
// on a grid of 5 by 4 over the view); walking a tile every
// 200 ms at the world's speed (each step's move arrives before the last one
// ended); walking as a player does, at the speed that takes one tile in
// 350 ms, a step asked for every 350 ms and a line said every 4 s; or
// standing still while the server sends 3,000 magic effects, missiles and
// animated texts a second (a third each, on random tiles of the view, each
// living its normal time).
enum class Player
{
    StandingStill,
    StandingStillBesideATorch,
    StandingStillAmongTwentyTorches,
    Walking,
    WalkingAsAPlayer,
    InAnEffectFlood
};

// The step period of Player::WalkingAsAPlayer.
constexpr int WalkingAsAPlayerStepMillis = 350;

enum class DrawFrames { NotCounted, Counted };

// What the player sees of the map, as the module reads it at the game's
// start: the window's size, the map's rectangle in it and its visible tiles.
struct MapOnScreen
{
    int windowWidth = 0, windowHeight = 0;
    int mapX = 0, mapY = 0, mapWidth = 0, mapHeight = 0;
    int tilesWide = 0, tilesHigh = 0;
    // The local player's step, in milliseconds, once the run's speed holds.
    int stepMillis = 0;
};

// The resident memory of the client at a time since the start of the window
// (negative: in the settling time before it).
struct MemorySample
{
    double seconds = 0.0;
    ResidentMemory resident;
};

// The memory the client's Lua state holds at a time since the start of the
// window, in MiB (collectgarbage's count: what is live and what the collector
// has not yet freed).
struct LuaMemorySample
{
    double seconds = 0.0;
    double mib = 0.0;
};

struct GameScreenRun
{
    Measurement m;
    double framesPerSecond = 0.0;
    double drawFramesPerSecond = 0.0;
    int steps = 0;
    int linesSaid = 0;
    int floodBatches = 0;
    MapOnScreen screen;
    // Every two seconds of the run.
    std::vector<MemorySample> memory;
    std::vector<LuaMemorySample> luaMemory;

    double drawThreadMillisPer(double perSecond) const
    {
        return perSecond > 0.0 ? 1000.0 * m.drawThreadCpuSeconds / (perSecond * m.wallSeconds) : 0.0;
    }
    double drawThreadMillisPerDrawFrame() const { return drawThreadMillisPer(drawFramesPerSecond); }
    double drawThreadMillisPerPresentedFrame() const { return drawThreadMillisPer(framesPerSecond); }
};

// The client version of the world's game files and server.
constexpr int GameScreenVersion = 1098;

GameScreenRun measureGameScreen(double window, Player player, DrawFrames drawFrames = DrawFrames::NotCounted);

} // namespace benchrun
