#pragma once

#include "map/UIThingWidget.h"

// One item with its count: an inventory or container slot, a trade offer.
// Every change of the item, a clear included, raises "onItemChange" on the
// widget's Lua table. Lua thread only, like every widget.
class UIItem : public UIThingWidget
{
public:
    void onStyleApply(std::string_view styleName, const ZAMLNodePtr& styleNode) override;

    // 0 empties the widget; any other id goes to the shown item, made first
    // when there is none (an id that names no item gives id 0).
    void setItemId(int id);
    // The item's count or subtype (one field) gets the low 16 bits.
    void setItemCount(int count);
    void setItemSubType(int subType) { setItemCount(subType); }
    void setItem(const ItemPtr& item);
    void clearItem();
    void setItemVisible(bool visible) { m_thingVisible = visible; }
    void setShowCount(bool show) { m_alwaysShowCount = show; }

    const ItemPtr& getItem() const { return m_item; }
    int getItemId() const;
    // The count of a stackable item, 1 for any other; 0 without an item.
    int getItemCount() const;
    int getItemSubType() const;
    int getItemCountOrSubType() const;
    bool isItemVisible() const { return m_thingVisible; }
    bool isShowingCount() const { return m_alwaysShowCount; }

    // The count as drawn: none below 2, the number below 1000, else
    // thousands rounded ("1k", "2k" for 1500).
    static std::string countText(int count);

private:
    Thing* shownThing() const override;
    // The item in the widget's colour, and its count over it.
    void drawShownThing(Thing& thing) override;
    void changed() { callLuaField("onItemChange"); }

    ItemPtr m_item;
    bool m_alwaysShowCount = false;
};
