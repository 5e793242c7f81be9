#pragma once

#include <cstdint>

#include "lua/CheckedBuild.h"
#include "zaml/ZAMLNode.h"

class UIWidget;

// What one walk over a style's keys finds, made where a style's application
// starts, so that its passes (the "!" evaluation, the "@"/"&" values, the
// image and the text keys, the sub-style check, the "id") pass over what the
// style lacks instead of each walking all its keys again. Nothing changes a
// style's keys in place while it is applied but the "!" evaluation, after
// which the walk is made again: scripts are given a style as a table copied
// from it, never the node itself.
class UIStyleWalk
{
public:
    enum Kind : uint8_t
    {
        EvaluatedKey = 1 << 0, // "!": a Lua expression evaluated into the key's value
        LuaValueKey = 1 << 1, // "@" and "&": a Lua function or value stored as a field
        ImageKey = 1 << 2,
        TextKey = 1 << 3,
        SubStyle = 1 << 4, // "$": keys applied while the widget's states match
    };

    explicit UIStyleWalk(const ZAMLNode& style);

    bool has(Kind kind) const { return (m_kinds & kind) != 0; }
    // The first "id" key, as ZAMLNode::find gives it.
    const ZAMLNode* id() const { return m_id; }

    // While it lives, the walk is the one the passes of the widget's
    // application of the walked style find. An application within it (a
    // script applying another style from a call-out) has its own, and this
    // one comes back after it. Held apart from the widget, which would grow
    // by it for the few moments it is used.
    class Applying
    {
    public:
        Applying(const UIWidget& widget, const UIStyleWalk& walk)
            : m_outerWidget(s_widget), m_outerWalk(s_walk)
        {
            s_widget = &widget;
            s_walk = &walk;
        }
        ~Applying()
        {
            s_widget = m_outerWidget;
            s_walk = m_outerWalk;
        }
        Applying(const Applying&) = delete;
        Applying& operator=(const Applying&) = delete;

    private:
        const UIWidget* m_outerWidget;
        const UIStyleWalk* m_outerWalk;
    };

    // The walk of style when the widget is applying it, else none: a pass
    // given another node (a widget class applying its own, a direct call)
    // walks it itself.
    static const UIStyleWalk* of(const UIWidget& widget, const ZAMLNode& style)
    {
        const UIStyleWalk* walk = s_widget == &widget && s_walk->m_style == &style ? s_walk : nullptr;
        if constexpr (checked::enabled) {
            if (walk)
                walk->checkAgainst(UIStyleWalk(style));
        }
        return walk;
    }
    // True only when the widget is applying style and its walk found no key
    // of the kind.
    static bool lacks(const UIWidget& widget, const ZAMLNode& style, Kind kind)
    {
        const UIStyleWalk* walk = of(widget, style);
        return walk && !walk->has(kind);
    }

private:
    // The checking build's test of a walk in use against a fresh one of its
    // style: nothing may have changed the style's keys since it was made.
    void checkAgainst(const UIStyleWalk& fresh) const
    {
        ZANTOR_CHECK(m_kinds == fresh.m_kinds && m_id == fresh.m_id, "a style's walk tells what a fresh walk of it finds");
        ZANTOR_CHECK(m_id == m_style->find("id"), "a style's walk finds the id key that a search finds");
    }

    // Initialised here, so that other files read them without a call.
    static inline thread_local const UIWidget* s_widget = nullptr;
    static inline thread_local const UIStyleWalk* s_walk = nullptr;

    const ZAMLNode* m_style;
    const ZAMLNode* m_id = nullptr;
    uint8_t m_kinds = 0;
};
