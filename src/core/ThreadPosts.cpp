/*
 * Passes callbacks on through one file-local table of function pointers, testing the entry at each
 * post because it may still be null.
 */
#include "core/ThreadPosts.h"

#include "stdext/thread.h"

namespace ThreadPosts {
namespace {
// Constant-initialised: empty until the dispatchers fill it in.
constinit Posts s_posts;
} // namespace

// Replaces all three entries by a plain, unsynchronised copy, which is why no other thread may be
// running yet.
void install(const Posts& posts) { s_posts = posts; }

bool reachLogicThread() { return s_posts.toLogicThread != nullptr; }

void toMainThread(EventCallback callback)
{
    if (s_posts.toMainThread)
        s_posts.toMainThread(std::move(callback));
    else if (stdext::thread_index() == g_mainThreadIndex)
        callback();
}

void toLogicThread(EventCallback callback)
{
    if (s_posts.toLogicThread)
        s_posts.toLogicThread(std::move(callback));
}

void toLogicThreadLater(EventCallback callback, int32_t delay)
{
    if (s_posts.toLogicThreadLater)
        s_posts.toLogicThreadLater(std::move(callback), delay);
}

} // namespace ThreadPosts
