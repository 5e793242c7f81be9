/*
 * Moves the focus between a widget's children, locks all but one of them out, and finds widgets in
 * the tree by id, index, position, state or style. Focus changes go through the parent's
 * focusChild, which keeps m_focusedChild and the callbacks in step; the stepping and locking
 * methods only choose the child. Locks form a stack in m_lockedChildren whose front decides which
 * child stays enabled. Lookups rely on m_children being in drawing order and on the 1-based
 * m_childIndex, and searches by position or state walk backwards so that the child drawn last is
 * found first.
 */
#include "ui/UIWidget.h"

#include <algorithm>

#include "core/Logger.h"
#include "ui/UIManager.h"
#include "zaml/ZAMLNode.h"

// The test for stepping with focusNextChild and focusPreviousChild. It is stricter than
// isFocusable alone, which is what focus() and the locks check.
bool UIWidget::isFocusCandidate() const { return isFocusable() && isExplicitlyEnabled() && !isHidden(); }

// A null child clears the focus. A child that already has it causes no callbacks, so handlers see
// real changes only.
void UIWidget::focusChild(const UIWidgetPtr& child, uint8_t reason)
{
    if (isDestroyed() || child == m_focusedChild)
        return;
    if (child && !hasChild(child)) {
        g_logger.error("attempt to focus an unknown child in a UIWidget");
        return;
    }
    // The call-outs below may drop the widget's other owners.
    const UIWidgetPtr keep = self();
    // The new child is stored before any callback runs, so a handler that reads the focus or moves
    // it again starts from the new value. oldFocused keeps the former child alive for its own
    // notifications.
    const UIWidgetPtr oldFocused = std::exchange(m_focusedChild, child);

    // The child gaining focus is told first, then the one losing it, then this widget. For both
    // children the reason and the states are set before onFocusChange, so its handler finds them
    // current.
    if (child) {
        child->setLastFocusReason(reason);
        child->updateFocusStates();
        child->onFocusChange(true, reason);
    }
    if (oldFocused) {
        oldFocused->setLastFocusReason(reason);
        oldFocused->updateFocusStates();
        oldFocused->onFocusChange(false, reason);
    }
    onChildFocusChange(child, oldFocused, reason);
}

void UIWidget::focusNextChild(uint8_t reason, bool rotate)
{
    if (isDestroyed() || m_children.empty())
        return;
    const size_t count = m_children.size();
    const auto focusedAt = std::find(m_children.begin(), m_children.end(), m_focusedChild);
    const bool hasFocused = m_focusedChild && focusedAt != m_children.end();
    const size_t focusedIndex = hasFocused ? static_cast<size_t>(focusedAt - m_children.begin()) : 0;

    UIWidgetPtr toFocus;
    if (rotate) {
        // The children after the focused one, then those before it.
        const size_t first = hasFocused ? 1 : 0;
        // With four children and index 2 focused, k runs from 1 to 3 and visits 3, 0 and 1.
        // Without focus k starts at 0, so index 0 is tested as well.
        const size_t last = hasFocused ? count : count;
        for (size_t k = first; k < last && !toFocus; ++k) {
            const UIWidgetPtr& child = m_children[(focusedIndex + k) % count];
            if (child != m_focusedChild && child->isFocusCandidate())
                toFocus = child;
        }
    } else {
        // No wrapping here: when no candidate follows the focused child, toFocus stays null and
        // the focus does not move.
        for (size_t i = focusedIndex; i < count && !toFocus; ++i) {
            const UIWidgetPtr& child = m_children[i];
            if (child != m_focusedChild && child->isFocusCandidate())
                toFocus = child;
        }
    }
    if (toFocus && toFocus != m_focusedChild)
        focusChild(toFocus, reason);
}

void UIWidget::focusPreviousChild(uint8_t reason, bool rotate)
{
    if (isDestroyed() || m_children.empty())
        return;
    const size_t count = m_children.size();
    const auto focusedAt = std::find(m_children.begin(), m_children.end(), m_focusedChild);
    const bool hasFocused = m_focusedChild && focusedAt != m_children.end();
    const size_t focusedIndex = hasFocused ? static_cast<size_t>(focusedAt - m_children.begin()) : count - 1;

    UIWidgetPtr toFocus;
    if (rotate) {
        // The children before the focused one, nearest first, then those
        // after it from the last backwards; without focus, last to first.
        const size_t start = hasFocused ? focusedIndex : count;
        // With four children and index 1 focused, the visits are 0, 3, 2 and then 1 itself, which
        // the comparison rejects. Adding count before subtracting k keeps the unsigned value from
        // dropping below zero.
        for (size_t k = 1; k <= count && !toFocus; ++k) {
            const UIWidgetPtr& child = m_children[(start + count - k) % count];
            if (child != m_focusedChild && child->isFocusCandidate())
                toFocus = child;
        }
    } else {
        // The condition compares i and then lowers it, so a focusedIndex of 2 gives the body 2, 1
        // and 0. A plain i >= 0 would always hold for an unsigned index.
        for (size_t i = focusedIndex + 1; i-- > 0 && !toFocus;) {
            const UIWidgetPtr& child = m_children[i];
            if (child != m_focusedChild && child->isFocusCandidate())
                toFocus = child;
        }
    }
    if (toFocus && toFocus != m_focusedChild)
        focusChild(toFocus, reason);
}

void UIWidget::focus()
{
    if (isDestroyed() || !isFocusable())
        return;
    // focusChild holds the parent before anything that may call out, and
    // nothing here uses it after.
    if (m_parent)
        m_parent->focusChild(self(), Fw::ActiveFocusReason);
}

// Walks up to the root so that each focusable widget on the path becomes the focused child of its
// parent. A widget that is not focusable is passed over without ending the walk.
void UIWidget::recursiveFocus(uint8_t reason)
{
    if (isDestroyed())
        return;
    // The local reference keeps the parent alive through the focus callbacks, which may detach
    // this widget, so the walk goes on from the parent it started with.
    if (const UIWidgetPtr parent = m_parent) {
        if (isFocusable())
            parent->focusChild(self(), reason);
        parent->recursiveFocus(reason);
    }
}

void UIWidget::setFocusable(bool focusable)
{
    if (isFocusable() == focusable)
        return;
    setProp(PropFocusable, focusable);
    const UIWidgetPtr parent = m_parent;
    if (!parent)
        return;
    if (focusable) {
        // A widget that becomes focusable takes the focus only when no sibling has it and the
        // parent's policy allows automatic focus.
        if (!parent->getFocusedChild() && parent->getAutoFocusPolicy() != Fw::AutoFocusNone)
            focus();
    } else if (hasState(Fw::FocusState)) {
        // The property is already off at this point, so isFocusCandidate would reject this widget,
        // and the parent searches backwards from its place, wrapping round.
        parent->focusPreviousChild(Fw::ActiveFocusReason, true);
    }
}

// Leaves lockedChild as the one enabled child, or enables them all when it is null.
void UIWidget::applyLock(const UIWidgetPtr& lockedChild)
{
    // Iterates over a copy because the onEnabled handlers may add or remove children.
    const UIWidgetList children = m_children;
    for (const UIWidgetPtr& child : children) {
        const bool enabled = !lockedChild || child == lockedChild;
        // Children already in the wanted state are skipped, so moving a lock from one child to
        // another notifies just those two.
        if (child->isExplicitlyEnabled() == enabled)
            continue;
        child->setProp(PropEnabled, enabled);
        child->updateState(Fw::DisabledState);
        child->updateState(Fw::ActiveState);
        child->callLuaField("onEnabled", enabled);
    }
}

void UIWidget::lockChild(const UIWidgetPtr& child)
{
    if (isDestroyed() || !child)
        return;
    if (!hasChild(child)) {
        g_logger.logFunc(Fw::LogError, "cannot find child", __PRETTY_FUNCTION__);
        return;
    }
    const UIWidgetPtr keep = self();
    // A child that is locked again is taken out first, so it appears in the stack once and moves
    // to the front.
    if (isChildLocked(child))
        unlockChild(child);
    applyLock(child);
    // The newest lock sits at the front. Locking A and then B gives B, A, and unlocking B puts A
    // back in force.
    m_lockedChildren.insert(m_lockedChildren.begin(), child);
    if (child->isFocusable())
        focusChild(child, Fw::ActiveFocusReason);
}

void UIWidget::unlockChild(const UIWidgetPtr& child)
{
    if (isDestroyed() || !child)
        return;
    if (!hasChild(child)) {
        g_logger.logFunc(Fw::LogError, "cannot find child", __PRETTY_FUNCTION__);
        return;
    }
    const auto it = std::find(m_lockedChildren.begin(), m_lockedChildren.end(), child);
    if (it == m_lockedChildren.end())
        return;
    const UIWidgetPtr keep = self();
    m_lockedChildren.erase(it);
    // The lock to return to is read after the erase. Removing a lock from the middle leaves the
    // front as it was, so applyLock finds nothing to change.
    const UIWidgetPtr previous = m_lockedChildren.empty() ? nullptr : m_lockedChildren.front();
    applyLock(previous);
    if (previous && previous->isFocusable())
        focusChild(previous, Fw::ActiveFocusReason);
}

void UIWidget::lock()
{
    if (isDestroyed())
        return;
    if (const UIWidgetPtr parent = m_parent)
        parent->lockChild(self());
}

void UIWidget::unlock()
{
    if (isDestroyed())
        return;
    if (const UIWidgetPtr parent = m_parent)
        parent->unlockChild(self());
}

bool UIWidget::isChildLocked(const UIWidgetPtr& child) const
{
    return child && std::find(m_lockedChildren.begin(), m_lockedChildren.end(), child) != m_lockedChildren.end();
}

void UIWidget::grabMouse()
{
    if (!isDestroyed())
        g_ui.setMouseReceiver(self());
}

void UIWidget::ungrabMouse()
{
    // Released only if this widget is the receiver; otherwise a late call would take the mouse
    // from a widget that grabbed it since.
    if (g_ui.getMouseReceiver().get() == this)
        g_ui.resetMouseReceiver();
}

void UIWidget::grabKeyboard()
{
    if (!isDestroyed())
        g_ui.setKeyboardReceiver(self());
}

void UIWidget::ungrabKeyboard()
{
    // Same ownership check as for the mouse, so another widget's keyboard grab survives.
    if (g_ui.getKeyboardReceiver().get() == this)
        g_ui.resetKeyboardReceiver();
}

// ---------------------------------------------------------------- queries

bool UIWidget::listsChild(const UIWidget* child) const
{
    // A child on its way from another parent is already in this list while
    // its link and number are gone (its old parent's removal cleared them and
    // may call out meanwhile).
    return std::any_of(m_children.begin(), m_children.end(), [child](const UIWidgetPtr& c) { return c.get() == child; });
}

// With a null child it returns this widget's own number within its parent. A widget that is not a
// child of this one gives -1.
int UIWidget::getChildIndex(const UIWidgetPtr& child) const
{
    if (!child)
        return m_childIndex;
    return child->m_parent.get() == this ? child->m_childIndex : -1;
}

namespace {
// Lookups that return a reference need an object that outlives the call, and this shared null
// pointer serves for every miss.
const UIWidgetPtr noWidget;
}

const UIWidgetPtr& UIWidget::getChildById(std::string_view childId) const
{
    const auto it = m_childrenById.find(absl::string_view(childId.data(), childId.size()));
    return it == m_childrenById.end() ? noWidget : it->second;
}

UIWidgetPtr UIWidget::getChildByIndex(int index) const
{
    const int count = static_cast<int>(m_children.size());
    // 1-based from the front; 0 and below count back from the end (-1 is the last).
    const int64_t position = index > 0 ? int64_t(index) - 1 : int64_t(index) + count;
    // With five children, 1 maps to position 0 and -1 to position 4. Index 0 maps to position 5
    // and -6 to -1, so both return null.
    if (position < 0 || position >= count)
        return nullptr;
    return m_children[size_t(position)];
}

// Looks at direct children only, and a point in this widget's padding finds none.
UIWidgetPtr UIWidget::getChildByPos(const Point& childPos) const
{
    if (!getPaddingRect().contains(childPos))
        return nullptr;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
        if ((*it)->isExplicitlyVisible() && (*it)->m_rect.contains(childPos))
            return *it;
    return nullptr;
}

// Tests the state as a bit mask, so a child with further states set still matches.
UIWidgetPtr UIWidget::getChildByState(Fw::WidgetState state) const
{
    if (state == Fw::InvalidState)
        return nullptr;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
        if (((*it)->m_states & uint32_t(state)) != 0)
            return *it;
    return nullptr;
}

UIWidgetPtr UIWidget::getChildByStyleName(std::string_view styleName) const
{
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
        if ((*it)->m_style && (*it)->m_style->tag() == styleName)
            return *it;
    return nullptr;
}

const UIWidgetPtr& UIWidget::getChildAfter(const UIWidgetPtr& relativeChild) const
{
    if (!relativeChild)
        return noWidget;
    const int index = relativeChild->m_childIndex;
    // Numbers are 1-based and positions 0-based, so the child's own number is the position of its
    // successor: number 2 reads m_children[2], the third child. The last child has none.
    if (index < 1 || index >= static_cast<int>(m_children.size()))
        return noWidget;
    return m_children[size_t(index)];
}

const UIWidgetPtr& UIWidget::getChildBefore(const UIWidgetPtr& relativeChild) const
{
    if (!relativeChild)
        return noWidget;
    const int index = relativeChild->m_childIndex;
    if (index <= 1 || index > static_cast<int>(m_children.size()))
        return noWidget;
    // Number 3 reads position 1, the second child. Number 1 was turned away above, which keeps the
    // subtraction from going below zero.
    return m_children[size_t(index) - 2];
}

// Direct children are checked first, so a child wins over a deeper widget with the same id. After
// that each subtree is searched in full before the next one.
UIWidgetPtr UIWidget::recursiveGetChildById(std::string_view id) const
{
    if (UIWidgetPtr child = getChildById(id))
        return child;
    for (const UIWidgetPtr& child : m_children)
        if (UIWidgetPtr found = child->recursiveGetChildById(id))
            return found;
    return nullptr;
}

// Returns the deepest match under the point. The result is a plain pointer without ownership, to
// be used before the tree can change.
const UIWidget* UIWidget::findChildByPos(const Point& childPos, bool wantsPhantom) const
{
    if (!paddingRectContains(childPos))
        return nullptr;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidget* child = it->get();
        if (!child->isExplicitlyVisible() || !child->m_rect.contains(childPos))
            continue;
        if (const UIWidget* found = child->findChildByPos(childPos, wantsPhantom))
            return found;
        // A phantom child does not block the point: its descendants had their chance above, and if
        // none matched the search goes on to the siblings beneath it.
        if (!child->isPhantom() || wantsPhantom)
            return child;
    }
    return nullptr;
}

UIWidgetPtr UIWidget::recursiveGetChildByPos(const Point& childPos, bool wantsPhantom) const
{
    // The search runs on every mouse move: plain pointers down the tree, one
    // shared reference for the result.
    const UIWidget* found = findChildByPos(childPos, wantsPhantom);
    return found ? found->self() : nullptr;
}

UIWidgetPtr UIWidget::recursiveGetChildByState(Fw::WidgetState state, bool wantsPhantom) const
{
    if (state == Fw::InvalidState)
        return nullptr;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidget& child = **it;
        // The descent follows only children that have the state themselves, so a match below a
        // parent without it is not found.
        if ((child.m_states & uint32_t(state)) == 0)
            continue;
        if (UIWidgetPtr found = child.recursiveGetChildByState(state, wantsPhantom))
            return found;
        if (!child.isPhantom() || wantsPhantom)
            return *it;
    }
    return nullptr;
}

namespace {

// Lists descendants before their parent and the topmost sibling first. childContains decides
// whether a child is listed, while going deeper also needs the point inside that child's padding
// rectangle.
template<typename Test>
void collectByPos(const UIWidget& widget, const Point& pos, UIWidgetList& out, const Test& childContains)
{
    if (!widget.getPaddingRect().contains(pos))
        return;
    const UIWidgetList& children = widget.getChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (!(*it)->isExplicitlyVisible() || !childContains(**it, pos))
            continue;
        collectByPos(**it, pos, out, childContains);
        out.push_back(*it);
    }
}

// Descendants come before their parent, with siblings in list order.
void collectAll(const UIWidget& widget, UIWidgetList& out)
{
    for (const UIWidgetPtr& child : widget.getChildren()) {
        collectAll(*child, out);
        out.push_back(child);
    }
}

void collectByState(const UIWidget& widget, uint32_t state, UIWidgetList& out)
{
    const UIWidgetList& children = widget.getChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (((*it)->getStates() & state) == 0)
            continue;
        collectByState(**it, state, out);
        out.push_back(*it);
    }
}

// Here a match is listed before its own descendants, and children of another style are still
// searched.
void collectByStyleName(const UIWidget& widget, std::string_view styleName, UIWidgetList& out)
{
    for (const UIWidgetPtr& child : widget.getChildren()) {
        if (child->getStyle() && child->getStyle()->tag() == styleName)
            out.push_back(child);
        collectByStyleName(*child, styleName, out);
    }
}

} // namespace

UIWidgetList UIWidget::recursiveGetChildren() const
{
    UIWidgetList result;
    collectAll(*this, result);
    return result;
}

UIWidgetList UIWidget::recursiveGetChildrenByPos(const Point& childPos) const
{
    UIWidgetList result;
    collectByPos(*this, childPos, result, [](const UIWidget& child, const Point& p) { return child.getRect().contains(p); });
    return result;
}

// A child touched only in its margin is listed, but its descendants are not, as the point lies
// outside its padding rectangle.
UIWidgetList UIWidget::recursiveGetChildrenByMarginPos(const Point& childPos) const
{
    UIWidgetList result;
    collectByPos(*this, childPos, result, [](const UIWidget& child, const Point& p) { return child.getMarginRect().contains(p); });
    return result;
}

UIWidgetList UIWidget::recursiveGetChildrenByState(Fw::WidgetState state) const
{
    UIWidgetList result;
    if (state != Fw::InvalidState)
        collectByState(*this, uint32_t(state), result);
    return result;
}

UIWidgetList UIWidget::recursiveGetChildrenByStyleName(std::string_view styleName) const
{
    UIWidgetList result;
    collectByStyleName(*this, styleName, result);
    return result;
}

// Looks among this widget's direct children, then those of its parent, and so on to the root.
// Siblings can be found this way, but not their descendants.
UIWidgetPtr UIWidget::backwardsGetWidgetById(std::string_view id) const
{
    for (const UIWidget* widget = this; widget; widget = widget->m_parent.get())
        if (UIWidgetPtr child = widget->getChildById(id))
            return child;
    return nullptr;
}

// A widget without a parent is its own root.
UIWidgetPtr UIWidget::getRootParent()
{
    UIWidget* widget = this;
    while (widget->m_parent)
        widget = widget->m_parent.get();
    return widget->self();
}

UIWidgetPtr UIWidget::getHoveredChild() const
{
    const UIWidgetPtr& hovered = g_ui.getHoveredWidget();
    return hovered ? getChildById(hovered->getId()) : nullptr;
}

// Uses the numbering of getChildAfter: this widget's 1-based number is the next sibling's
// position. Detached widgets and last children give null.
UIWidgetPtr UIWidget::getNextWidget() const
{
    if (!m_parent)
        return nullptr;
    const int index = m_childIndex;
    if (index >= 1 && index < m_parent->getChildCount())
        return m_parent->m_children[size_t(index)];
    return nullptr;
}

UIWidgetPtr UIWidget::getPrevWidget() const
{
    if (!m_parent)
        return nullptr;
    const int index = m_childIndex;
    if (index >= 2 && index <= m_parent->getChildCount())
        return m_parent->m_children[size_t(index) - 2];
    return nullptr;
}
