#pragma once

#include <cstdint>

#include "lua/LuaObject.h"
#include "ui/declarations.h"
#include "zaml/declarations.h"

// Places the children of its parent widget. Updates are skipped while the
// disable counter is raised, and an update asked for while one runs (a child's
// rect change coming back here) is deferred to the end of the dispatcher pass.
// Lua thread only.
class UILayout : public LuaObject
{
public:
    explicit UILayout(UIWidgetPtr parentWidget) : m_parentWidget(std::move(parentWidget)) {}
    ~UILayout() override;

    void update();
    void updateLater();

    virtual void applyStyle(const ZAMLNodePtr& /*styleNode*/) {}
    virtual void addWidget(const UIWidgetPtr& /*widget*/) {}
    virtual void removeWidget(const UIWidgetPtr& /*widget*/) {}

    void disableUpdates() { ++m_updateDisabled; }
    void enableUpdates()
    {
        if (m_updateDisabled > 0)
            --m_updateDisabled;
    }

    void setParent(UIWidgetPtr parentWidget) { m_parentWidget = std::move(parentWidget); }
    const UIWidgetPtr& getParentWidget() const { return m_parentWidget; }

    bool isUpdateDisabled() const { return m_updateDisabled != 0; }
    bool isUpdating() const { return m_updating; }

    virtual bool isUIAnchorLayout() const { return false; }
    virtual bool isUIBoxLayout() const { return false; }
    virtual bool isUIHorizontalLayout() const { return false; }
    virtual bool isUIVerticalLayout() const { return false; }
    virtual bool isUIGridLayout() const { return false; }

protected:
    // Places the children; true when some child's rect changed. A script
    // that runs meanwhile (a placed child's own layout-update callback) may
    // drop the layout's last reference: an override that can run one holds
    // the layout (holdSelf) for as long as it uses it.
    virtual bool internalUpdate() { return false; }
    // Null for a layout not under shared ownership, which nothing can drop.
    UILayoutPtr holdSelf() { return std::static_pointer_cast<UILayout>(weak_from_this().lock()); }

    // The update after a child was added: deferred to the end of the
    // dispatcher pass, so a list filled with many children in one pass is
    // placed once and not once per child (which costs quadratic time). A
    // layout not under shared ownership updates at once.
    void updateAfterAddition();

    // Fit-children resizes run at the end of the pass, on the parent's rect of
    // that moment, changing only the one extent.
    void postParentWidth(int width);
    void postParentHeight(int height);

    uint8_t m_updateDisabled = 0;
    bool m_updating = false;
    bool m_updateScheduled = false;
    UIWidgetPtr m_parentWidget;

private:
    // The update now running (updates do not nest), told by the destructor
    // when a script in the parent's layout-update callback has dropped the
    // layout, so that the update leaves it alone from then on.
    struct RunningUpdate;
    RunningUpdate* m_runningUpdate = nullptr;
};
