/*
 * Checks that resizing the application passes the new size on to both the graphics viewport and
 * the draw pool.
 */
#include "app/GraphicalApplication.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/Graphics.h"

#include <gtest/gtest.h>

TEST(GraphicalApplication, ResizeSetsTheViewportToTheWindowSize)
{
    const Size before = g_graphics.getViewportSize();
    g_app.resize(Size(800, 600));
    EXPECT_EQ(g_graphics.getViewportSize(), Size(800, 600));
    EXPECT_EQ(g_drawPool.getSize(), Size(800, 600));
    g_app.resize(Size(1024, 768));
    EXPECT_EQ(g_graphics.getViewportSize(), Size(1024, 768));
    // The graphics object is global, so later tests get the old viewport back.
    g_graphics.setViewportSize(before);
}
