#pragma once

#include "ui/UIBoxLayout.h"

// Places the children top to bottom (bottom to top when aligned bottom).
class UIVerticalLayout : public UIBoxLayout
{
public:
    using UIBoxLayout::UIBoxLayout;

    void applyStyle(const ZAMLNodePtr& styleNode) override;
    bool isUIVerticalLayout() const override { return true; }

    void setAlignBottom(bool alignBottom)
    {
        m_alignBottom = alignBottom;
        update();
    }
    bool isAlignBottom() const { return m_alignBottom; }

protected:
    bool internalUpdate() override;

private:
    bool m_alignBottom = false;
};
