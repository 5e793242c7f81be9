#pragma once

#include "ui/UIBoxLayout.h"

// Places the children left to right (right to left when aligned right).
class UIHorizontalLayout : public UIBoxLayout
{
public:
    using UIBoxLayout::UIBoxLayout;

    void applyStyle(const ZAMLNodePtr& styleNode) override;
    bool isUIHorizontalLayout() const override { return true; }

    void setAlignRight(bool alignRight)
    {
        m_alignRight = alignRight;
        update();
    }
    bool isAlignRight() const { return m_alignRight; }

protected:
    bool internalUpdate() override;

private:
    bool m_alignRight = false;
};
