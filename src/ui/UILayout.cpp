#include "ui/UILayout.h"

#include "runtime/EventDispatcher.h"
#include "ui/UIWidget.h"

struct UILayout::RunningUpdate
{
    explicit RunningUpdate(UILayout& running) : layout(&running) { running.m_runningUpdate = this; }
    ~RunningUpdate()
    {
        if (layout)
            layout->m_runningUpdate = nullptr;
    }
    RunningUpdate(const RunningUpdate&) = delete;
    RunningUpdate& operator=(const RunningUpdate&) = delete;

    UILayout* layout; // null once the layout is gone
};

UILayout::~UILayout()
{
    if (m_runningUpdate)
        m_runningUpdate->layout = nullptr;
}

void UILayout::update()
{
    if (!m_parentWidget || m_updateDisabled != 0)
        return;
    if (m_updating) {
        updateLater();
        return;
    }
    // Not held: the placing holds the layout itself while it may run a
    // script, and after the placing and after the parent's layout-update
    // callback, either of which may have dropped the last reference, the
    // layout is only touched while it is still there. A layout is dropped
    // by taking it from its parent, which clears its parent link, so a gone
    // layout would have had no callback to call either.
    const RunningUpdate running(*this);
    m_updating = true;
    internalUpdate();
    if (!running.layout)
        return;
    // The callback may drop the parent too.
    if (const UIWidgetPtr parent = m_parentWidget)
        parent->onLayoutUpdate();
    if (running.layout)
        m_updating = false;
}

void UILayout::updateLater()
{
    if (m_updateDisabled != 0 || m_updateScheduled || !m_parentWidget)
        return;
    m_updateScheduled = true;
    g_dispatcher.deferEvent([self = std::static_pointer_cast<UILayout>(shared_from_this())] {
        self->m_updateScheduled = false;
        self->update();
    });
}

void UILayout::updateAfterAddition()
{
    if (weak_from_this().expired())
        update();
    else
        updateLater();
}

void UILayout::postParentWidth(int width)
{
    g_dispatcher.deferEvent([parent = m_parentWidget, width] {
        Rect rect = parent->getRect();
        rect.setWidth(width);
        parent->setRect(rect);
    });
}

void UILayout::postParentHeight(int height)
{
    g_dispatcher.deferEvent([parent = m_parentWidget, height] {
        Rect rect = parent->getRect();
        rect.setHeight(height);
        parent->setRect(rect);
    });
}
