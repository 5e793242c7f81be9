#include "ui/UIWidget.h"

#include <algorithm>

#include "runtime/EventDispatcher.h"
#include "core/Logger.h"
#include "graphics/DrawPoolManager.h"
#include "lua/LuaInterface.h"
#include "platform/Platform.h"
#include "stdext/format.h"
#include "ui/Translator.h"
#include "ui/UIManager.h"
#include "ui/UIStyleWalk.h"
#include "zaml/ZAMLNode.h"

namespace {

// The states the widget works out itself; Checked and On are set from outside.
constexpr uint32_t ComputedStates = Fw::ActiveState | Fw::FocusState | Fw::HoverState | Fw::PressedState |
                                    Fw::DisabledState | Fw::FirstState | Fw::MiddleState | Fw::LastState |
                                    Fw::AlternateState | Fw::DraggingState | Fw::HiddenState | Fw::MobileState;

bool isComputedState(Fw::WidgetState state)
{
    // One state, not a set of them. Tested with the lowest-bit rule rather
    // than a population count, which this target makes a library call.
    const uint32_t bits = uint32_t(state);
    return (bits & (bits - 1)) == 0 && (ComputedStates & bits) != 0;
}

// A sub-style condition: state names separated by single blanks, each
// optionally negated with "!". Every part must hold; no part at all matches.
bool conditionHolds(std::string_view condition, uint32_t states)
{
    if (condition.empty())
        return true;
    size_t start = 0;
    while (true) {
        const size_t end = condition.find(' ', start);
        std::string_view part = condition.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        bool negated = false;
        if (!part.empty() && part.front() == '!') {
            negated = true;
            part.remove_prefix(1);
        }
        const Fw::WidgetState state = Fw::translateState(part);
        const bool set = state != Fw::InvalidState && (states & uint32_t(state)) != 0;
        if (set == negated)
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

bool hasSubStyles(const ZAMLNode& style) { return UIStyleWalk(style).has(UIStyleWalk::SubStyle); }

} // namespace

// The state rules, inlined into each caller: where the state is a constant
// (updateIn asks for each in a row) they fold to that state's rule.
struct UIWidgetStateRules
{
    [[gnu::always_inline]] static bool holds(const UIWidget& w, Fw::WidgetState state)
    {
        // True when the widget or one up the tree lacks the flag.
        auto lackedUpTheTree = [&w](UIWidget::FlagProp prop) {
            for (const UIWidget* widget = &w; widget; widget = widget->m_parent.get())
                if (!widget->hasProp(prop))
                    return true;
            return false;
        };
        switch (state) {
        case Fw::ActiveState:
            for (const UIWidget* widget = &w; widget; widget = widget->m_parent.get()) {
                if (!widget->isExplicitlyEnabled())
                    return false;
                if (widget->m_parent && widget->m_parent->m_focusedChild.get() != widget)
                    return false;
            }
            return true;
        case Fw::FocusState:
            return w.m_parent && w.m_parent->m_focusedChild.get() == &w;
        case Fw::HoverState:
            return g_ui.getHoveredWidget().get() == &w && !w.hasState(Fw::DisabledState);
        case Fw::PressedState:
            return g_ui.getPressedWidget().get() == &w;
        case Fw::DisabledState:
            return lackedUpTheTree(UIWidget::PropEnabled);
        case Fw::FirstState:
            return w.m_parent && w.m_childIndex == 1;
        case Fw::MiddleState:
            return !w.m_parent || (w.m_childIndex != 1 && w.m_childIndex != w.m_parent->getChildCount());
        case Fw::LastState:
            return w.m_parent && w.m_childIndex == w.m_parent->getChildCount();
        case Fw::AlternateState:
            return w.m_parent && w.m_childIndex % 2 == 1;
        case Fw::DraggingState:
            return g_ui.getDraggingWidget().get() == &w;
        case Fw::HiddenState:
            return lackedUpTheTree(UIWidget::PropVisible);
        case Fw::MobileState:
            return g_platform.isMobile();
        default:
            return false;
        }
    }

    // The rules of "disabled" and "hidden" in one walk up the tree: the
    // flags that every widget on the way has.
    [[gnu::always_inline]] static uint32_t treeStates(const UIWidget& w)
    {
        uint32_t shared = UIWidget::PropEnabled | UIWidget::PropVisible;
        for (const UIWidget* widget = &w; widget && shared != 0; widget = widget->m_parent.get())
            shared &= widget->m_flags;
        return ((shared & UIWidget::PropEnabled) == 0 ? uint32_t(Fw::DisabledState) : 0) |
               ((shared & UIWidget::PropVisible) == 0 ? uint32_t(Fw::HiddenState) : 0);
    }

    // updateState, folded to the state's rule where that is a constant.
    static void update(UIWidget& w, Fw::WidgetState state);
    // The computed states among states that hold.
    static uint32_t computeIn(const UIWidget& w, uint32_t states);
    // computeIn for what is left after a change that may have run code: out
    // of line, as it is rarely needed.
    [[gnu::noinline]] static uint32_t computeAfterChange(const UIWidget& w, uint32_t states);
    // updateState for each of the computed states in wanted, in the order of
    // their bits.
    static void updateIn(UIWidget& w, uint32_t wanted);
};

bool UIWidget::computeState(Fw::WidgetState state) const { return UIWidgetStateRules::holds(*this, state); }

[[gnu::always_inline]] inline bool UIWidget::restyleEndsEarly()
{
    if (isDestroyed())
        return true;
    // Restyles asked for while a style is applied (a key changing a state)
    // are coalesced into one that runs at the end of the dispatcher pass.
    if (hasProp(PropLoadingStyle)) {
        if (!hasProp(PropUpdateStyleScheduled))
            deferRestyle();
        return true;
    }
    if (!m_style)
        return true;
    // A style with no sub-styles, after no state style or one that changed
    // nothing, would only get an empty state style again, which undoes and
    // applies nothing, as none does: most widgets, on most state changes.
    // The style's children change only where it is set or merged, which
    // tells again whether it has sub-styles, and where child widget nodes
    // leave it, which adds none.
    ZANTOR_CHECK(m_styleHasSubStyles == hasSubStyles(*m_style), "a widget knows whether its style has sub-styles");
    return (!m_stateStyle || !m_stateStyle->hasChildren()) && !m_styleHasSubStyles;
}

[[gnu::always_inline]] inline void UIWidget::restyle(UIWidgetPtr& keep)
{
    if (!restyleEndsEarly())
        applyStateStyle(keep);
}

// Defined before the state updates, which inline it.
[[gnu::always_inline]] inline bool UIWidget::changeState(Fw::WidgetState state, bool newValue)
{
    // A state that reaches no child and calls nobody after the restyle (Active
    // reaches none while there are no children): the bit, then the restyle.
    if (state == Fw::DisabledState || state == Fw::HiddenState || (state == Fw::ActiveState && !m_children.empty()))
        return changeCascadingState(state, newValue);
    if (newValue)
        m_states |= uint32_t(state);
    else
        m_states &= ~uint32_t(state);
    return !restyleEndsEarly() && applyStateStyleHeld();
}

[[gnu::always_inline]] inline void UIWidgetStateRules::update(UIWidget& w, Fw::WidgetState state)
{
    if (w.isDestroyed() || !isComputedState(state))
        return;
    const bool newValue = holds(w, state);
    if (newValue != w.hasState(state))
        w.changeState(state, newValue);
}

void UIWidget::updateState(Fw::WidgetState state) { UIWidgetStateRules::update(*this, state); }

void UIWidget::updateFocusStates()
{
    UIWidgetStateRules::update(*this, Fw::FocusState);
    UIWidgetStateRules::update(*this, Fw::ActiveState);
}

bool UIWidget::changeCascadingState(Fw::WidgetState state, bool newValue)
{
    // The widget is held from the first step that may call out to a script,
    // which may drop its last owner; most changes restyle nothing and call
    // nobody, and then need no hold.
    UIWidgetPtr keep;

    if (state == Fw::ActiveState || state == Fw::DisabledState || state == Fw::HiddenState)
        updateChildrenState(state, newValue, keep);

    if (newValue)
        m_states |= uint32_t(state);
    else
        m_states &= ~uint32_t(state);

    restyle(keep);

    if (state == Fw::DisabledState && !newValue && hasState(Fw::HoverState)) {
        if (!keep)
            keep = self();
        g_ui.updateHoveredWidget();
    } else if (state == Fw::HiddenState) {
        if (!keep)
            keep = self();
        onVisibilityChange(!newValue);
    }
    return keep != nullptr;
}

void UIWidget::updateChildrenState(Fw::WidgetState state, bool value, UIWidgetPtr& keep)
{
    // A child whose bit keeps its value runs no code, so the children before
    // the first one that changes are passed over in place; from that one on
    // the walk goes through a copy of the rest of the list, which its
    // call-outs may edit. Until then nothing has run, so a child's bit follows
    // from this widget's new value and the child's own flags.
    auto childValue = [this, state, value](const UIWidget& child) {
        if (child.m_parent.get() != this)
            return child.computeState(state);
        switch (state) {
        case Fw::ActiveState:
            return value && child.isExplicitlyEnabled() && m_focusedChild.get() == &child;
        case Fw::DisabledState:
            return value || !child.isExplicitlyEnabled();
        default:
            return value || !child.isExplicitlyVisible();
        }
    };
    for (size_t i = 0; i < m_children.size(); ++i) {
        const UIWidget& child = *m_children[i];
        ZANTOR_CHECK(child.isDestroyed() || childValue(child) == child.computeState(state),
                     "a child's cascading state follows from its parent's new value as its rule says");
        if (child.isDestroyed() || childValue(child) == child.hasState(state))
            continue;
        if (!keep)
            keep = self();
        const UIWidgetList rest(m_children.begin() + static_cast<std::ptrdiff_t>(i), m_children.end());
        for (const UIWidgetPtr& next : rest)
            next->updateState(state);
        return;
    }
}

[[gnu::always_inline]] inline uint32_t UIWidgetStateRules::computeIn(const UIWidget& w, uint32_t states)
{
    // Spelled out state by state: each rule folds to its own code, and where
    // states is a constant the states it lacks fold away.
    uint32_t computed = 0;
    auto put = [&](Fw::WidgetState state) {
        if ((states & uint32_t(state)) != 0 && holds(w, state))
            computed |= uint32_t(state);
    };
    put(Fw::ActiveState);
    // The two that walk up the tree to its top walk it once.
    if ((states & (Fw::DisabledState | Fw::HiddenState)) != 0)
        computed |= treeStates(w) & states;
    put(Fw::FocusState);
    put(Fw::HoverState);
    put(Fw::PressedState);
    put(Fw::FirstState);
    put(Fw::MiddleState);
    put(Fw::LastState);
    put(Fw::AlternateState);
    put(Fw::DraggingState);
    put(Fw::MobileState);
    if constexpr (checked::enabled) {
        for (uint32_t rest = states & ComputedStates; rest != 0; rest &= rest - 1) {
            const uint32_t state = rest & (~rest + 1);
            ZANTOR_CHECK(((computed & state) != 0) == holds(w, Fw::WidgetState(state)),
                         "the states of a whole update are each state's own rule");
        }
    }
    return computed;
}

uint32_t UIWidgetStateRules::computeAfterChange(const UIWidget& w, uint32_t states) { return computeIn(w, states); }

[[gnu::always_inline]] inline void UIWidgetStateRules::updateIn(UIWidget& w, uint32_t wanted)
{
    // The states are computed at once and changed in the order of their
    // bits. A change that ran no code leaves the values computed before it
    // standing (Hover, the one that reads another bit, comes before the
    // Disabled bit it reads); after a change that may have run code, the
    // later ones are computed again, as each would be on its own.
    if (w.isDestroyed())
        return;
    uint32_t computed = computeIn(w, wanted);
    uint32_t changed = (computed ^ w.m_states) & wanted;
    while (changed != 0) {
        const uint32_t state = changed & (~changed + 1);
        changed &= ~state;
        if (w.changeState(Fw::WidgetState(state), (computed & state) != 0)) {
            if (w.isDestroyed())
                return;
            const uint32_t later = wanted & ~(2 * state - 1);
            computed = computeAfterChange(w, later);
            changed = (computed ^ w.m_states) & later;
        } else if constexpr (checked::enabled) {
            const uint32_t later = wanted & ~(2 * state - 1);
            ZANTOR_CHECK(((computeAfterChange(w, later) ^ computed) & later) == 0,
                         "a state change that ran no code leaves the later states as they were worked out");
        }
    }
}

// Each with its states as a constant, so that the rules of the others fold away.
void UIWidget::updateStates() { UIWidgetStateRules::updateIn(*this, ComputedStates); }

void UIWidget::updatePositionStates()
{
    UIWidgetStateRules::updateIn(*this, Fw::FirstState | Fw::MiddleState | Fw::LastState | Fw::AlternateState);
}

void UIWidget::updateMiddleAndLastStates() { UIWidgetStateRules::updateIn(*this, Fw::MiddleState | Fw::LastState); }

void UIWidget::updateChildrenIndexStates()
{
    if (isDestroyed() || hasProp(PropUpdateChildrenIndexStates))
        return;
    m_flags |= PropUpdateChildrenIndexStates;
    g_dispatcher.deferEvent([self = self()] {
        const UIWidgetList children = self->m_children;
        for (const UIWidgetPtr& child : children)
            child->updatePositionStates();
        self->m_flags &= ~uint32_t(PropUpdateChildrenIndexStates);
    });
}

void UIWidget::applyStyle(const ZAMLNodePtr& styleNode)
{
    if (isDestroyed() || !styleNode || !styleNode->hasChildren())
        return;
    const UIWidgetPtr keep = self();
    applyHeldStyle(styleNode);
}

bool UIWidget::applyHeldStyle(const ZAMLNodePtr& styleNode)
{
    if (!styleNode)
        return false;
    if (isDestroyed() || !styleNode->hasChildren())
        return hasSubStyles(*styleNode);
    // One walk tells the passes below which kinds of keys the style has.
    UIStyleWalk walk(*styleNode);
    m_flags |= PropLoadingStyle;
    try {
        if (walk.has(UIStyleWalk::EvaluatedKey)) {
            for (const ZAMLNodePtr& node : styleNode->children()) {
                if (node->tag().empty() || node->tag().front() != '!')
                    continue;
                const std::string tag = node->tag().substr(1);
                const std::string chunkName = "@" + node->source() + ": [" + node->tag() + "]";
                g_luaInterface.evalExpression("tostring(" + node->value() + ")", chunkName);
                std::string value = g_luaInterface.isString() ? g_luaInterface.readString() : std::string();
                g_luaInterface.pop();
                node->setTag(tag);
                node->setValue(std::move(value));
            }
            // The keys are named anew: walked again.
            walk = UIStyleWalk(*styleNode);
        }

        {
            const UIStyleWalk::Applying applying(*this, walk);
            onStyleApply(styleNode->tag(), styleNode);
        }
        callLuaField("onStyleApply", std::string_view(styleNode->tag()), styleNode);

        if (hasProp(PropFirstOnStyle)) {
            // Read only: nothing runs between these reads and focus(), which
            // holds what it needs itself.
            const UIWidget* parent = m_parent.get();
            if (parent && isFocusable() && isExplicitlyVisible() && isExplicitlyEnabled()) {
                const uint8_t policy = parent->getAutoFocusPolicy();
                const bool parentHasFocused = parent->m_focusedChild != nullptr;
                if ((!parentHasFocused && (policy == Fw::AutoFocusFirst || policy == Fw::AutoFocusLast)) ||
                    (parentHasFocused && policy == Fw::AutoFocusLast))
                    focus();
            }
            m_flags &= ~uint32_t(PropFirstOnStyle);
        }
    } catch (const std::exception& e) {
        g_logger.logFunc(Fw::LogError, stdext::format_string("failed to apply style to widget '%s': %s", m_id, e.what()),
                         __PRETTY_FUNCTION__);
        // The "!" evaluation may have stopped half way through renaming keys.
        walk = UIStyleWalk(*styleNode);
    }
    m_flags &= ~uint32_t(PropLoadingStyle);
    return walk.has(UIStyleWalk::SubStyle);
}

void UIWidget::onStyleApply(std::string_view, const ZAMLNodePtr& styleNode)
{
    if (isDestroyed())
        return;
    // The node is read before setId calls out; the style holds it till then.
    const UIStyleWalk* walk = UIStyleWalk::of(*this, *styleNode);
    if (const ZAMLNode* id = walk ? walk->id() : styleNode->find("id"))
        setId(id->value<std::string>());
    parseBaseStyle(styleNode);
    parseImageStyle(styleNode);
    parseTextStyle(styleNode);
    parseCustomStyle(styleNode);
    g_drawPool.repaint(DrawPoolType::FOREGROUND);
}

void UIWidget::parseCustomStyle(const ZAMLNodePtr&) {}

void UIWidget::updateStyle()
{
    UIWidgetPtr keep;
    restyle(keep);
}

void UIWidget::deferRestyle()
{
    m_flags |= PropUpdateStyleScheduled;
    g_dispatcher.deferEvent([self = self()] {
        self->m_flags &= ~uint32_t(PropUpdateStyleScheduled);
        self->updateStyle();
    });
}

bool UIWidget::applyStateStyleHeld()
{
    UIWidgetPtr keep;
    applyStateStyle(keep);
    return keep != nullptr;
}

void UIWidget::applyStateStyle(UIWidgetPtr& keep)
{
    const ZAMLNodePtr newStateStyle = ZAMLNode::create();

    // Keys the previous state style changed go back to their base values.
    if (m_stateStyle) {
        for (const ZAMLNodePtr& key : m_stateStyle->children())
            if (const ZAMLNodePtr base = m_style->get(key->tag()))
                newStateStyle->addChild(base->clone());
    }

    for (const ZAMLNodePtr& node : m_style->children()) {
        const std::string& tag = node->tag();
        if (tag.empty() || tag.front() != '$')
            continue;
        if (conditionHolds(std::string_view(tag).substr(1), m_states))
            newStateStyle->merge(*node);
    }

    // The application calls out to scripts; the state style is stored after.
    if (newStateStyle->hasChildren() && !keep)
        keep = self();
    applyHeldStyle(newStateStyle);
    m_stateStyle = newStateStyle;
}

void UIWidget::setStyle(std::string_view styleName)
{
    const ZAMLNodePtr style = g_ui.getStyle(styleName);
    if (!style) {
        g_logger.logFunc(Fw::LogError, stdext::format_string("unable to retrieve style '%s': not a defined style", styleName),
                         __PRETTY_FUNCTION__);
        return;
    }
    const ZAMLNodePtr copy = style->clone();
    const bool subStyles = applyHeldStyle(copy);
    m_style = copy;
    m_styleHasSubStyles = subStyles;
    updateStyle();
}

void UIWidget::setStyleFromNode(const ZAMLNodePtr& styleNode)
{
    const bool subStyles = applyHeldStyle(styleNode);
    m_style = styleNode;
    m_styleHasSubStyles = subStyles;
    updateStyle();
}

void UIWidget::mergeStyle(const ZAMLNodePtr& styleNode)
{
    if (!styleNode)
        return;
    applyHeldStyle(styleNode);
    // A widget made bare by a script has no style node yet: it starts from an
    // empty one.
    if (!m_style)
        m_style = ZAMLNode::create();
    const std::string tag = m_style->tag();
    const std::string source = m_style->source();
    m_style->merge(*styleNode);
    m_style->setTag(tag);
    m_style->setSource(source);
    m_styleHasSubStyles = hasSubStyles(*m_style);
    updateStyle();
}

void UIWidget::setEnabled(bool enabled)
{
    if (isExplicitlyEnabled() == enabled)
        return;
    const UIWidgetPtr keep = self();
    setProp(PropEnabled, enabled);
    updateState(Fw::DisabledState);
    updateState(Fw::ActiveState);
    callLuaField("onEnabled", enabled);
}

void UIWidget::enable() { setEnabled(true); }
void UIWidget::disable() { setEnabled(false); }

void UIWidget::setVisible(bool visible)
{
    if (isExplicitlyVisible() == visible)
        return;
    const UIWidgetPtr keep = self();
    if (visible) {
        m_flags |= PropVisible;
    } else {
        m_flags &= ~uint32_t(PropVisible);
        if (const UIWidgetPtr parent = m_parent; parent && hasState(Fw::FocusState))
            parent->focusPreviousChild(Fw::ActiveFocusReason, true);
    }
    updateParentLayout();
    updateState(Fw::ActiveState);
    updateState(Fw::HiddenState);
    notifyAppearance();
}

void UIWidget::setOn(bool on)
{
    if (isOn() == on)
        return;
    if (on)
        m_states |= Fw::OnState;
    else
        m_states &= ~uint32_t(Fw::OnState);
    updateStyle();
}

void UIWidget::setChecked(bool checked)
{
    if (isChecked() == checked)
        return;
    const UIWidgetPtr keep = self();
    if (checked)
        m_states |= Fw::CheckedState;
    else
        m_states &= ~uint32_t(Fw::CheckedState);
    updateStyle();
    callLuaField("onCheckChange", checked);
}

void UIWidget::notifyAppearance() { g_ui.onWidgetAppear(self()); }
