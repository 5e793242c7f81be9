#pragma once

#include "lua/LuaObject.h"
#include "stdext/Rect.h"

#include <memory>
#include <string>
#include <vector>

class UIWidget;
using UIWidgetPtr = std::shared_ptr<UIWidget>;

// A node of the user interface tree: an id, a rectangle and child widgets,
// drawn parent first. Lives on the draw thread (the Lua thread while the main
// loop runs); the user-interface pool's recording task reads the tree while
// the draw thread waits for it.
class UIWidget : public LuaObject
{
public:
    UIWidget() = default;
    ~UIWidget() override = default;

    void setId(std::string id) { m_id = std::move(id); }
    const std::string& getId() const { return m_id; }

    void setRect(const Rect& rect) { m_rect = rect; }
    const Rect& getRect() const { return m_rect; }

    void addChild(const UIWidgetPtr& child);
    void removeChild(const UIWidgetPtr& child);
    const std::vector<UIWidgetPtr>& getChildren() const { return m_children; }
    UIWidgetPtr getParent() const { return m_parent.lock(); }

    void destroy();
    bool isDestroyed() const { return m_destroyed; }

    // Records this widget and its children into the current draw pool, as far
    // as they lie inside `visibleRect`.
    virtual void draw(const Rect& visibleRect);

protected:
    virtual void drawSelf(const Rect& visibleRect);

private:
    std::string m_id;
    Rect m_rect;
    std::vector<UIWidgetPtr> m_children;
    std::weak_ptr<UIWidget> m_parent;
    bool m_destroyed = false;
};
