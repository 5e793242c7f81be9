#include "ui/UILayout.h"

#include "core/EventDispatcher.h"
#include "ui/UIWidget.h"

void UILayout::update()
{
    if (!m_parentWidget || m_updateDisabled != 0)
        return;
    if (m_updating) {
        updateLater();
        return;
    }
    // The parent's layout-update callback may drop the last other reference.
    const UILayoutPtr self = std::static_pointer_cast<UILayout>(shared_from_this());
    m_updating = true;
    internalUpdate();
    if (const UIWidgetPtr parent = m_parentWidget)
        parent->onLayoutUpdate();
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
