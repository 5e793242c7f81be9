#pragma once

#include <cstdint>

#include "core/EventCallback.h"

// How code below the event dispatchers reaches the threads they run: the
// main thread (which owns the window and Xlib) and the game-logic thread.
// The dispatchers sit above the logger and the platform, so they fill these
// in as they are built during static start-up, once, before any other thread
// runs. A program without them keeps what an unpolled dispatcher keeps: work
// for the main thread posted on the main thread runs at once, all else is
// never run.
namespace ThreadPosts {

// g_mainDispatcher.addEvent, g_dispatcher.addEvent and g_dispatcher.scheduleEvent.
struct Posts
{
    void (*toMainThread)(EventCallback&& callback) = nullptr;
    void (*toLogicThread)(EventCallback&& callback) = nullptr;
    void (*toLogicThreadLater)(EventCallback&& callback, int32_t delay) = nullptr;
};

// Static start-up only.
void install(const Posts& posts);
// Whether the game-logic thread takes posts (the dispatchers are linked).
bool reachLogicThread();

// Runs at once when called on the main thread with no dispatchers.
void toMainThread(EventCallback callback);
void toLogicThread(EventCallback callback);
void toLogicThreadLater(EventCallback callback, int32_t delay);

} // namespace ThreadPosts
