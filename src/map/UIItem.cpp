/*
 * Holds the item a slot shows and draws it in the widget's colour, with its count at the bottom
 * right. The setters end by telling Lua, and the item keys of a style go through them too, so
 * applying a style can raise events. drawShownThing uses m_item untested and must run only while
 * there is one.
 */
#include "map/UIItem.h"

#include "graphics/BitmapFont.h"
#include "game/Item.h"
#include "stdext/format.h"
#include "zaml/ZAMLNode.h"

namespace {

const Color CountColor(231, 231, 231, 255);

} // namespace

void UIItem::setItemId(int id)
{
    // An item already shown is changed in place, so whoever shares it through setItem or getItem
    // sees the new id too.
    if (id == 0)
        m_item.reset();
    else if (m_item)
        m_item->setId(uint32_t(id));
    else
        m_item = Item::create(id);
    changed();
}

void UIItem::setItemCount(int count)
{
    // Without an item the count is dropped, though Lua is still told.
    if (m_item) {
        m_item->setCountOrSubType(uint16_t(count));
        m_item->updatePatterns();
    }
    changed();
}

void UIItem::setItem(const ItemPtr& item)
{
    m_item = item;
    changed();
}

void UIItem::clearItem()
{
    m_item.reset();
    changed();
}

int UIItem::getItemId() const { return m_item ? int(m_item->getId()) : 0; }
int UIItem::getItemCount() const { return m_item ? m_item->getCount() : 0; }
int UIItem::getItemSubType() const { return m_item ? m_item->getSubType() : 0; }
int UIItem::getItemCountOrSubType() const { return m_item ? m_item->getCountOrSubType() : 0; }

std::string UIItem::countText(int count)
{
    if (count < 2)
        return {};
    if (count < 1000)
        return std::to_string(count);
    // Thousands are the largest unit: 1000000 reads 1000k.
    return stdext::format_string("%.0fk", count * 0.001);
}

Thing* UIItem::shownThing() const { return m_item.get(); }

void UIItem::drawShownThing(Thing&)
{
    if (m_item->getColor() != m_color)
        m_item->setColor(m_color);
    drawThing(*m_item);

    const ThingType& type = *m_item->getThingType();
    if (!m_font || !(m_alwaysShowCount || type.isStackable() || type.isChargeable()))
        return;
    const std::string text = countText(m_item->getCountOrSubType());
    if (text.empty())
        return;
    Rect area = m_rect;
    area.setRight(area.right() - 3);
    m_font->drawText(text, area, CountColor, Fw::AlignBottomRight);
}

void UIItem::onStyleApply(std::string_view styleName, const ZAMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    // Keys apply in the order they are written: on an empty widget an item-count placed before
    // item-id finds no item and is lost.
    for (const ZAMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        if (tag == "item-id")
            setItemId(node->value<int>());
        else if (tag == "item-count")
            setItemCount(node->value<int>());
        else if (tag == "always-show-count")
            m_alwaysShowCount = node->value<bool>();
        else
            applyThingStyleKey(*node, "item-visible");
    }
}
