#pragma once

#include "game/declarations.h"
#include "ui/UIWidget.h"

class Thing;

// What the item, effect and missile widgets share: the flags for the
// scripts, whether the thing is drawn, and the drawing of one thing on its
// own through a frame buffer scaled into the padding rect. Made draggable.
// Lua thread only, like every widget; drawing runs in the user-interface
// recording while that thread waits.
class UIThingWidget : public UIWidget
{
public:
    // Background and image, the shown thing while it is visible, then
    // border, icon and text; the user-interface pool only.
    void drawSelf(DrawPoolType drawPane) override;

    void setVirtual(bool isVirtual) { m_virtual = isVirtual; }
    bool isVirtual() const { return m_virtual; }
    // Only kept: nothing draws it.
    bool isShowingId() const { return m_showId; }

protected:
    UIThingWidget() { setDraggable(true); }

    // The thing the widget shows, or null.
    virtual Thing* shownThing() const = 0;
    // Draws the shown thing (the item widget adds its count).
    virtual void drawShownThing(Thing& thing) { drawThing(thing); }

    // Draws the thing into a square frame buffer of the sprite size, or of
    // its exact size when that is larger (the thing then sits offset by the
    // difference, so that its parts above and left of its tile show), and
    // the buffer into the padding rect.
    void drawThing(Thing& thing);
    // The keys the three widgets read alike: "virtual", "show-id" and the
    // visible key named; true when the node was one of them.
    bool applyThingStyleKey(const ZAMLNode& node, std::string_view visibleKey);

    bool m_virtual = false;
    bool m_showId = false;
    bool m_thingVisible = true;
};
