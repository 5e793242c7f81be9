#include "ui/UIWidget.h"

#include <algorithm>

void UIWidget::addChild(const UIWidgetPtr& child)
{
    if (!child || child.get() == this)
        return;
    if (auto oldParent = child->getParent())
        oldParent->removeChild(child);
    child->m_parent = std::static_pointer_cast<UIWidget>(shared_from_this());
    m_children.push_back(child);
}

void UIWidget::removeChild(const UIWidgetPtr& child)
{
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end())
        return;
    (*it)->m_parent.reset();
    m_children.erase(it);
}

void UIWidget::destroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    auto children = std::move(m_children);
    m_children.clear();
    for (auto& child : children) {
        child->m_parent.reset();
        child->destroy();
    }
    if (auto parent = getParent())
        parent->removeChild(std::static_pointer_cast<UIWidget>(shared_from_this()));
    releaseLuaFieldsTable();
}

void UIWidget::draw(const Rect& visibleRect)
{
    drawSelf(visibleRect);
    for (const auto& child : m_children) {
        Rect childVisible = visibleRect.intersection(child->getRect());
        if (childVisible.isValid())
            child->draw(childVisible);
    }
}

void UIWidget::drawSelf(const Rect&) {}
