/*
 * Passes each spacing and fit-children tag to its setter in node order, and ignores other tags.
 */
#include "ui/UIBoxLayout.h"

#include "zaml/ZAMLNode.h"

void UIBoxLayout::applyStyle(const ZAMLNodePtr& styleNode)
{
    for (const ZAMLNodePtr& node : styleNode->children()) {
        if (node->tag() == "spacing")
            setSpacing(node->value<int>());
        else if (node->tag() == "fit-children")
            setFitChildren(node->value<bool>());
    }
}
