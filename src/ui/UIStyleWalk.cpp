/*
 * Walks the direct children of a style once and reduces them to a bit mask of the kinds of key
 * present and the first "id" node, so that a later pass can ask for its kind.
 */
#include "ui/UIStyleWalk.h"

#include <string_view>

#include "ui/UIStyleKey.h"
#include "zaml/ZAMLNode.h"

UIStyleWalk::UIStyleWalk(const ZAMLNode& style) : m_style(&style)
{
    for (const ZAMLNodePtr& node : style.children()) {
        // The key's number is kept with the node, so the passes that switch
        // on it later find it worked out.
        const UIStyleKey key = styleKey(*node);
        if (isImageStyleKey(key)) {
            m_kinds |= ImageKey;
        } else if (isTextStyleKey(key)) {
            m_kinds |= TextKey;
        } else if (key == UIStyleKey::Unknown) {
            const std::string_view tag = node->tag();
            if (tag.empty())
                continue;
            switch (tag.front()) {
            case '!':
                m_kinds |= EvaluatedKey;
                break;
            case '@':
            case '&':
                m_kinds |= LuaValueKey;
                break;
            case '$':
                m_kinds |= SubStyle;
                break;
            default:
                // The first id wins and a later duplicate leaves m_id alone, which checkAgainst
                // compares with what find returns.
                if (!m_id && tag == "id")
                    m_id = node.get();
                break;
            }
        }
    }
}
