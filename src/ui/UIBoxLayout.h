#pragma once

#include <cstdint>

#include "ui/UILayout.h"

// Places the visible children one after the other along one axis, stretching
// them across the other; the concrete axis is a subclass.
class UIBoxLayout : public UILayout
{
public:
    using UILayout::UILayout;

    void applyStyle(const ZAMLNodePtr& styleNode) override;
    void addWidget(const UIWidgetPtr& /*widget*/) override { updateAfterAddition(); }
    void removeWidget(const UIWidgetPtr& /*widget*/) override { update(); }
    bool isUIBoxLayout() const override { return true; }

    void setSpacing(int spacing)
    {
        m_spacing = static_cast<int8_t>(spacing);
        update();
    }
    void setFitChildren(bool fitChildren)
    {
        m_fitChildren = fitChildren;
        update();
    }
    int getSpacing() const { return m_spacing; }
    bool isFitChildren() const { return m_fitChildren; }

protected:
    bool m_fitChildren = false;
    int8_t m_spacing = 0;
};
