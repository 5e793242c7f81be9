#include "ui/UIWidget.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <unordered_set>

#include "core/Logger.h"
#include "graphics/CoordsBuffer.h"
#include "graphics/FontManager.h"
#include "lua/LuaInterface.h"
#include "stdext/format.h"
#include "ui/UIAnchorLayout.h"
#include "ui/UIManager.h"
#include "zaml/ZAMLNode.h"

namespace {

std::atomic<uint32_t> s_widgetIdCounter{0};

// "widget" and the next number of the process-wide counter, built in place:
// it fits the string's own buffer, so it costs no allocation.
std::string nextAutomaticId()
{
    char text[6 + 10] = { 'w', 'i', 'd', 'g', 'e', 't' };
    const auto end = std::to_chars(text + 6, text + sizeof text, s_widgetIdCounter.fetch_add(1) + 1).ptr;
    return std::string(text, end);
}

// The script that asked for the widget, not the shared libraries or native
// frames it went through.
std::string creationLocation()
{
    if (!g_luaInterface.isInitialized() || !LuaInterface::isLuaThread())
        return ":0";
    auto throughLibrary = [](std::string_view location) {
        using namespace std::string_view_literals;
        // No name fits in a shorter location, such as the ":0" of no script.
        if (location.size() < "[C]"sv.size())
            return false;
        for (const std::string_view library : { "corelib"sv, "gamelib"sv, "game_bot/functions/ui"sv, "[C]"sv })
            if (location.find(library) != std::string_view::npos)
                return true;
        return false;
    };
    std::string location = g_luaInterface.sourceLocation(2);
    for (int level = 3; level <= 7 && throughLibrary(location); ++level) {
        std::string next = g_luaInterface.sourceLocation(level);
        if (next.size() <= 3)
            break;
        location = std::move(next);
    }
    return location;
}

} // namespace

UIWidget::UIWidget()
    : m_id(nextAutomaticId()), m_source(creationLocation()),
      m_imageAnimatorTimer(m_clickTimer), m_font(g_fonts.getDefaultWidgetFont())
{
}

UIWidget::~UIWidget() = default;

bool UIWidget::luaFieldIsNil(std::string_view key)
{
    if (!g_luaInterface.isInitialized() || getFieldsTableRef() == -1)
        return true;
    getLuaField(key);
    const bool nil = g_luaInterface.isNil();
    g_luaInterface.pop();
    return nil;
}

void UIWidget::ensureLayout()
{
    if (!m_layout)
        m_layout = std::make_shared<UIAnchorLayout>(self());
}

void UIWidget::renumberChildrenFrom(size_t position)
{
    for (size_t i = position; i < m_children.size(); ++i)
        m_children[i]->m_childIndex = static_cast<int16_t>(i + 1);
}

const char* UIWidget::childRefusal(const UIWidgetPtr& child, bool refuseDestroyed) const
{
    if (!child)
        return "attempt to %s a null child into a UIWidget";
    if (refuseDestroyed && child->isDestroyed())
        return "attempt to %s a destroyed child into a UIWidget";
    if (hasChild(child))
        return "attempt to %s a child again into a UIWidget";
    // A widget under its own descendant would make the tree a loop.
    if (isAncestorOrSelf(child.get()))
        return "attempt to %s a widget into its own subtree";
    return nullptr;
}

bool UIWidget::acceptsListedChild(const UIWidgetPtr& child, const char* verb, bool refuseDestroyed, const char* function) const
{
    const char* refusal = childRefusal(child, refuseDestroyed);
    if (refusal)
        g_logger.logFunc(Fw::LogWarning, stdext::format_string(refusal, verb), function);
    return !refusal;
}

void UIWidget::adopt(UIWidget& child, const UIWidgetPtr& keep)
{
    // A child without a parent only takes this one: setParent would repeat
    // the subtree check acceptsChild made and find the child in the list.
    if (child.m_parent)
        child.setParent(keep);
    else
        child.m_parent = keep;
}

size_t UIWidget::pendingChildWidgets() const
{
    size_t pending = 0;
    if (m_style)
        for (const ZAMLNodePtr& node : m_style->children())
            pending += !node->isUnique();
    return pending;
}

void UIWidget::makeRoomForChild()
{
    // A widget being built from a style gets room for all the child widgets
    // to come with the first. Otherwise, one that gets a second child mostly
    // gets more: room for a few is made at once. Either spares the list and
    // the id table their regrowths.
    if (m_children.empty()) {
        if (const size_t pending = pendingChildWidgets(); pending > 1) {
            m_children.reserve(pending);
            m_childrenById.reserve(pending);
        }
    } else if (m_children.size() == 1 && m_children.capacity() == 1) {
        m_children.reserve(6);
        m_childrenById.reserve(6);
    }
}

void UIWidget::addChild(const UIWidgetPtr& child)
{
    if (!acceptsChild(child, "add", true, __PRETTY_FUNCTION__))
        return;
    // The call-outs below may drop this widget's other owners, and take the
    // former last child out of the list.
    const UIWidgetPtr keep = self();
    const UIWidgetPtr oldLastChild = m_children.empty() ? nullptr : m_children.back();

    makeRoomForChild();
    listChild(m_children.end(), child);
    m_childrenById[child->getId()] = child;
    child->m_childIndex = static_cast<int16_t>(m_children.size());
    adopt(*child, keep);

    ensureLayout();
    m_layout->addWidget(child);

    child->updateStates();

    if (child->hasCustomId() && luaFieldIsNil(child->getId()))
        storeLuaField(child->getId(), child);

    if (oldLastChild)
        oldLastChild->updateMiddleAndLastStates();
    g_ui.onWidgetAppear(child);
}

void UIWidget::insertChild(int32_t index, const UIWidgetPtr& child)
{
    // Destroyed children are not refused here.
    if (!acceptsChild(child, "insert", false, __PRETTY_FUNCTION__))
        return;
    const UIWidgetPtr keep = self();
    const int64_t count = static_cast<int64_t>(m_children.size());
    int64_t position = index > 0 ? int64_t(index) - 1 : int64_t(index) + count;
    position = std::clamp<int64_t>(position, 0, count);

    makeRoomForChild();
    listChild(m_children.begin() + position, child);
    m_childrenById[child->getId()] = child;
    renumberChildrenFrom(static_cast<size_t>(position));
    adopt(*child, keep);

    ensureLayout();
    m_layout->addWidget(child);

    if (!child->isDestroyed())
        child->updateStates();
    updateChildrenIndexStates();
    g_ui.onWidgetAppear(child);
}

void UIWidget::removeChild(const UIWidgetPtr& child)
{
    const auto it = child ? std::find(m_children.begin(), m_children.end(), child) : m_children.end();
    if (it == m_children.end()) {
        g_logger.logFunc(Fw::LogError, "attempt to remove an unknown child from a UIWidget", __PRETTY_FUNCTION__);
        return;
    }
    const UIWidgetPtr keep = self();
    const UIWidgetPtr removed = child;

    const bool focusedChild = removed == m_focusedChild;
    if (focusedChild)
        focusChild(nullptr, Fw::ActiveFocusReason);
    if (isChildLocked(removed))
        unlockChild(removed);

    // The callbacks above may have changed the list.
    const auto at = std::find(m_children.begin(), m_children.end(), removed);
    if (at == m_children.end())
        return;
    const size_t position = static_cast<size_t>(at - m_children.begin());
    unlistChild(at);
    m_childrenById.erase(removed->getId());
    renumberChildrenFrom(position);
    removed->m_childIndex = -1;

    removed->setParent(nullptr);
    if (m_layout)
        m_layout->removeWidget(removed);

    if (removed->hasCustomId() && !luaFieldIsNil(removed->getId()))
        clearLuaField(removed->getId());

    if (!removed->isDestroyed())
        removed->updateStates();

    updateChildrenIndexStates();
    if (m_autoFocusPolicy != Fw::AutoFocusNone && focusedChild && !m_focusedChild)
        focusPreviousChild(Fw::ActiveFocusReason, true);

    g_ui.onWidgetDisappear(removed);
}

void UIWidget::removeChildren()
{
    const UIWidgetPtr keep = self();
    const UILayoutPtr layout = m_layout;
    if (layout)
        layout->disableUpdates();
    m_focusedChild = nullptr;
    m_lockedChildren.clear();
    while (!m_children.empty())
        removeChild(m_children.front());
    if (layout)
        layout->enableUpdates();
}

void UIWidget::destroyChildren()
{
    const UIWidgetPtr keep = self();
    const UILayoutPtr layout = m_layout;
    if (layout)
        layout->disableUpdates();
    m_focusedChild = nullptr;
    m_lockedChildren.clear();
    m_childrenById.clear();
    while (!m_children.empty()) {
        const UIWidgetPtr child = m_children.front();
        unlistChild(m_children.begin());
        child->setParent(nullptr);
        if (m_layout)
            m_layout->removeWidget(child);
        child->destroy();
        child->m_childIndex = -1;
        if (child->hasCustomId() && !luaFieldIsNil(child->getId()))
            clearLuaField(child->getId());
    }
    if (layout)
        layout->enableUpdates();
}

void UIWidget::destroy()
{
    if (isDestroyed())
        g_logger.warning(stdext::format_string("attempt to destroy widget '%s' (%s) two times", m_id, m_source));
    // A destroy asked for by the widget's own teardown (its "onDestroy", a
    // destroy callback, a focus callback of the removal) would start the
    // teardown again without end.
    if (m_destroying)
        return;
    const UIWidgetPtr keep = self();
    m_destroying = true;
    setProp(PropDestroyed, true);
    if (const UIWidgetPtr parent = m_parent)
        parent->removeChild(keep);
    internalDestroy();
}

void UIWidget::internalDestroy()
{
    const UIWidgetPtr keep = self();
    m_destroying = true;
    m_flags &= ~uint32_t(PropEnabled | PropVisible);
    m_flags |= PropDestroyed;
    m_focusedChild = nullptr;
    if (m_layout) {
        m_layout->setParent(nullptr);
        m_layout = nullptr;
    }
    m_parent = nullptr;
    m_lockedChildren.clear();
    m_childrenById.clear();

    const UIWidgetList children = std::move(m_children);
    m_children.clear();
    for (const UIWidgetPtr& child : children)
        --child->m_listings;
    for (const UIWidgetPtr& child : children)
        child->internalDestroy();

    if (const auto callbacks = std::move(m_onDestroyCallbacks))
        for (auto& [name, callback] : *callbacks)
            if (callback)
                callback();

    callLuaField("onDestroy");
    releaseLuaFieldsTable();
    m_destroying = false;

    g_ui.onWidgetDestroy(keep);
}

void UIWidget::addOnDestroyCallback(const std::string& name, std::function<void()> callback)
{
    if (!m_onDestroyCallbacks)
        m_onDestroyCallbacks = std::make_unique<absl::flat_hash_map<std::string, std::function<void()>>>();
    (*m_onDestroyCallbacks)[name] = std::move(callback);
}

void UIWidget::removeOnDestroyCallback(const std::string& name)
{
    if (m_onDestroyCallbacks)
        m_onDestroyCallbacks->erase(name);
}

void UIWidget::setParent(const UIWidgetPtr& parent)
{
    if (parent == m_parent)
        return;
    if (parent && parent->isAncestorOrSelf(this)) {
        g_logger.logFunc(Fw::LogWarning, "attempt to add a widget into its own subtree", __PRETTY_FUNCTION__);
        return;
    }
    // Held only for the removal and the addition, which call out; addChild
    // sets the parent of a child it already holds, and needs neither.
    UIWidgetPtr keep;
    if (const UIWidgetPtr oldParent = m_parent; oldParent && oldParent->containsChild(this)) {
        keep = self();
        oldParent->removeChild(keep);
    }
    m_parent = parent;
    if (!parent)
        return;
    if (!parent->containsChild(this)) {
        if (!keep)
            keep = self();
        parent->addChild(keep);
    } else if (keep) {
        // Moved in by addChild or insertChild: leaving the old parent took
        // away the position number the new one had given.
        const auto& siblings = parent->m_children;
        const auto at = std::find_if(siblings.begin(), siblings.end(), [this](const UIWidgetPtr& c) { return c.get() == this; });
        parent->renumberChildrenFrom(static_cast<size_t>(at - siblings.begin()));
    }
}

void UIWidget::lowerChild(const UIWidgetPtr& child)
{
    if (isDestroyed() || !child)
        return;
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end()) {
        g_logger.logFunc(Fw::LogError, "cannot find child", __PRETTY_FUNCTION__);
        return;
    }
    if (it == m_children.begin())
        return;
    const UIWidgetPtr lowered = child;
    m_children.erase(it);
    m_children.insert(m_children.begin(), lowered);
    renumberChildrenFrom(0);
    updateChildrenIndexStates();
}

void UIWidget::raiseChild(const UIWidgetPtr& child)
{
    if (isDestroyed() || !child)
        return;
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end()) {
        g_logger.logFunc(Fw::LogError, "cannot find child", __PRETTY_FUNCTION__);
        return;
    }
    const UIWidgetPtr raised = child;
    m_children.erase(it);
    m_children.push_back(raised);
    renumberChildrenFrom(0);
    updateChildrenIndexStates();
}

void UIWidget::moveChildToIndex(const UIWidgetPtr& child, int index)
{
    if (isDestroyed() || !child || child->m_childIndex == index)
        return;
    if (index < 1 || index > static_cast<int>(m_children.size())) {
        g_logger.logFunc(Fw::LogError, stdext::format_string("moving %s to index %d on %s", child->getId(), index, m_id),
                         __PRETTY_FUNCTION__);
        return;
    }
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end()) {
        g_logger.logFunc(Fw::LogError, "cannot find child", __PRETTY_FUNCTION__);
        return;
    }
    const size_t from = static_cast<size_t>(it - m_children.begin());
    const size_t to = static_cast<size_t>(index - 1);
    const UIWidgetPtr moved = child;
    m_children.erase(it);
    m_children.insert(m_children.begin() + to, moved);
    renumberChildrenFrom(std::min(from, to));
    updateChildrenIndexStates();
    updateLayout();
}

void UIWidget::reorderChildren(const std::vector<UIWidgetPtr>& children)
{
    if (isDestroyed())
        return;
    // The new order must be the same widgets: a foreign or empty entry would
    // put a widget into the list that does not know this parent.
    bool valid = children.size() == m_children.size();
    if (valid) {
        std::unordered_set<const UIWidget*> seen;
        for (const UIWidgetPtr& child : children)
            if (!child || child->m_parent.get() != this || !hasChild(child) || !seen.insert(child.get()).second) {
                valid = false;
                break;
            }
    }
    if (!valid) {
        g_logger.error("Invalid parameter for reorderChildren");
        return;
    }
    m_children.assign(children.begin(), children.end());
    updateChildrenIndexStates();
    updateLayout();
}

void UIWidget::lower()
{
    if (isDestroyed())
        return;
    if (const UIWidgetPtr parent = m_parent)
        parent->lowerChild(self());
}

void UIWidget::raise()
{
    if (isDestroyed())
        return;
    if (const UIWidgetPtr parent = m_parent)
        parent->raiseChild(self());
}

void UIWidget::hideChildren()
{
    const UIWidgetList children = m_children;
    for (const UIWidgetPtr& child : children)
        child->setVisible(false);
}

void UIWidget::showChildren()
{
    const UIWidgetList children = m_children;
    for (const UIWidgetPtr& child : children)
        child->setVisible(true);
}

void UIWidget::setId(std::string_view id)
{
    if (id == m_id)
        return;
    // Both held while the parent's field moves: the Lua allocations of the
    // move may run a finaliser that drops every other owner of either.
    const UIWidgetPtr keep = self();
    m_flags |= PropCustomId;
    if (const UIWidgetPtr parent = m_parent) {
        if (g_luaInterface.isInitialized()) {
            // A parent's first child id makes its field table. A parent
            // being built from a style still holds the child widgets to come
            // in its style: the table gets room for all their ids at once.
            int expectedIds = 0;
            if (parent->getFieldsTableRef() == -1)
                expectedIds = static_cast<int>(std::max(parent->m_children.size(), parent->pendingChildWidgets()));
            parent->moveLuaField(m_id, id, keep, expectedIds);
        }
        // The old id's entry is dropped, whoever it named, and the new one
        // names this widget.
        auto& byId = parent->m_childrenById;
        byId.erase(m_id);
        byId[std::string(id)] = keep;
    }
    m_id = id;
    callLuaField("onIdChange", std::string_view(m_id));
}

std::string UIWidget::getStyleName() const { return m_style ? m_style->tag() : std::string(); }
