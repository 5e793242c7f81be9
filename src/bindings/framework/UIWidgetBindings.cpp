/*
 * Registers the base widget class with Lua, with its hierarchy, geometry, styling, input state,
 * text and image members. Nearly all of them are plain member pointers passed through a local
 * helper, which leaves argument handling to the binder. The exception is reorderChildren, which
 * reads the Lua stack itself so that it can accept an array holding entries that are not widgets.
 * Other widget classes, such as UITextEdit, name UIWidget as their base, so a name changed here
 * also changes for scripts that use those widgets.
 */
#include "bindings/framework/FrameworkBindings.h"

#include "lua/LuaInterface.h"
#include "lua/luabinder.h"
#include "ui/UIAnchorLayout.h"
#include "ui/UIWidget.h"

namespace {

// reorderChildren takes an array of widgets; anything in it that is no
// widget arrives as an empty entry, which the widget refuses.
int reorderChildren(LuaInterface* lua)
{
    // The arguments are read straight from the Lua stack: slot 1 holds the widget and slot 2 the
    // array. A script's widget:reorderChildren({a, b}) fills them in that order, because the colon
    // call passes the widget first.
    UIWidgetPtr widget;
    // Two different failures are told apart here. A value that cannot be converted is reported
    // with the expected type, while a conversion that succeeds but yields an empty pointer is
    // reported as a nil object. The code below relies on neither throw returning, since it goes on
    // to call a method on widget.
    if (!luavalue_cast(1, widget))
        luabinder::throw_bad_cast(lua, 1, &cpp_type_name<UIWidgetPtr>);
    if (!widget)
        luabinder::throw_nil_object();
    // Stays empty when slot 2 is nil or an empty table, and the widget is then still called, with
    // an empty list.
    std::vector<UIWidgetPtr> children;
    if (lua->isTable(2)) {
        // lua_objlen gives the raw length and ignores metamethods. For {a, b, c} it is 3. An array
        // with nil holes has no single defined length in Lua, so entries after a hole may or may
        // not be counted.
        const int count = static_cast<int>(lua_objlen(lua->getLuaState(), 2));
        children.reserve(static_cast<size_t>(count));
        // Lua arrays start at 1, so the loop runs from 1 up to and including count. With three
        // entries i takes 1, 2 and 3, and entry 1 ends up as children[0].
        for (int i = 1; i <= count; ++i) {
            // Pushes entry i on top of the stack. The table is addressed as 2, counted from the
            // bottom, so the push does not shift it, whereas a negative index would have to allow
            // for the new value.
            lua->rawGeti(i, 2);
            UIWidgetPtr child;
            // The result is deliberately left untested here, unlike the cast of slot 1: a failed
            // entry keeps its place as an empty pointer, so the list has as many elements as the
            // array and the widget can see that something was wrong.
            luavalue_cast(-1, child);
            // Balances the push above. Without it the stack would grow by one value for each entry
            // of the array. The pointer in child has already been taken, so it does not depend on
            // the stack slot.
            lua->pop();
            children.push_back(std::move(child));
        }
    } else if (!lua->isNil(2)) {
        // Reached for a value that is neither a table nor nil, such as a number or a string. This
        // is an error for the whole call, while a bad entry inside a table is passed on to the
        // widget.
        luabinder::throw_bad_cast(lua, 2, &cpp_type_name<std::vector<UIWidgetPtr>>);
    }
    // Clears the arguments before the widget runs. The local pointers were filled beforehand, so
    // nothing after this line reads the stack.
    lua->setStackSize(0);
    widget->reorderChildren(children);
    // The number of values handed back to Lua: the script gets no result from this call.
    return 0;
}

} // namespace

void registerUIWidgetBindings()
{
    auto& lua = g_luaInterface;
    // Shortens the long list below. The member's type is deduced, so a method can be passed
    // without a cast only while it has a single overload. setMargin and setPadding show what to do
    // otherwise.
    auto bind = [&lua](std::string_view name, auto member) { lua.addClassMemberFunction<UIWidget>(name, member); };

    // Must stay ahead of the registrations below, which add their functions to this class.
    lua.declareClass("UIWidget", "LuaObject");

    // creation and hierarchy
    lua.addClassStaticFunction<UIWidget>("create", []() { return std::make_shared<UIWidget>(); });
    // Calls through a member pointer still follow virtual dispatch. If one of the bound methods is
    // virtual and a derived widget overrides it, the script reaches the override through this same
    // entry.
    bind("addChild", &UIWidget::addChild);
    bind("insertChild", &UIWidget::insertChild);
    bind("removeChild", &UIWidget::removeChild);
    bind("lowerChild", &UIWidget::lowerChild);
    bind("raiseChild", &UIWidget::raiseChild);
    bind("moveChildToIndex", &UIWidget::moveChildToIndex);
    // Uses addClassFunction because this is a free function that takes the interface and returns a
    // result count, not a member pointer. The unqualified name refers to the function at the top
    // of this file, which in turn calls the UIWidget method of the same name.
    lua.addClassFunction<UIWidget>("reorderChildren", &reorderChildren);
    bind("lockChild", &UIWidget::lockChild);
    bind("unlockChild", &UIWidget::unlockChild);
    bind("lock", &UIWidget::lock);
    bind("unlock", &UIWidget::unlock);
    bind("lower", &UIWidget::lower);
    bind("raise", &UIWidget::raise);
    bind("destroy", &UIWidget::destroy);
    bind("destroyChildren", &UIWidget::destroyChildren);
    bind("removeChildren", &UIWidget::removeChildren);
    bind("setId", &UIWidget::setId);
    bind("setParent", &UIWidget::setParent);
    bind("isChildLocked", &UIWidget::isChildLocked);
    bind("hasChild", &UIWidget::hasChild);
    bind("getChildIndex", &UIWidget::getChildIndex);
    bind("getRootParent", &UIWidget::getRootParent);
    bind("getChildAfter", &UIWidget::getChildAfter);
    bind("getChildBefore", &UIWidget::getChildBefore);
    bind("getChildById", &UIWidget::getChildById);
    bind("getChildByPos", &UIWidget::getChildByPos);
    bind("getChildByIndex", &UIWidget::getChildByIndex);
    bind("getChildByState", &UIWidget::getChildByState);
    bind("getChildByStyleName", &UIWidget::getChildByStyleName);
    // The recursive searches are entries of their own beside the getChild functions above, so a
    // script chooses the depth of a search by the name it calls and not by an argument.
    bind("recursiveGetChildById", &UIWidget::recursiveGetChildById);
    bind("recursiveGetChildByPos", &UIWidget::recursiveGetChildByPos);
    bind("recursiveGetChildByState", &UIWidget::recursiveGetChildByState);
    bind("recursiveGetChildren", &UIWidget::recursiveGetChildren);
    bind("recursiveGetChildrenByPos", &UIWidget::recursiveGetChildrenByPos);
    bind("recursiveGetChildrenByMarginPos", &UIWidget::recursiveGetChildrenByMarginPos);
    bind("recursiveGetChildrenByState", &UIWidget::recursiveGetChildrenByState);
    bind("recursiveGetChildrenByStyleName", &UIWidget::recursiveGetChildrenByStyleName);
    bind("backwardsGetWidgetById", &UIWidget::backwardsGetWidgetById);
    // A Lua variable is not cleared when the widget it refers to is destroyed, so a script that
    // keeps widgets for later can use this to ask before it goes on using one.
    bind("isDestroyed", &UIWidget::isDestroyed);
    bind("hasChildren", &UIWidget::hasChildren);
    bind("getId", &UIWidget::getId);
    bind("getSource", &UIWidget::getSource);
    bind("getParent", &UIWidget::getParent);
    bind("getChildren", &UIWidget::getChildren);
    bind("getFirstChild", &UIWidget::getFirstChild);
    bind("getLastChild", &UIWidget::getLastChild);
    bind("getChildCount", &UIWidget::getChildCount);
    bind("getNextWidget", &UIWidget::getNextWidget);
    bind("getPrevWidget", &UIWidget::getPrevWidget);

    // geometry and layout
    bind("addAnchor", &UIWidget::addAnchor);
    bind("removeAnchor", &UIWidget::removeAnchor);
    bind("fill", &UIWidget::fill);
    bind("centerIn", &UIWidget::centerIn);
    bind("breakAnchors", &UIWidget::breakAnchors);
    bind("updateParentLayout", &UIWidget::updateParentLayout);
    bind("updateLayout", &UIWidget::updateLayout);
    bind("bindRectToParent", &UIWidget::bindRectToParent);
    bind("setLayout", &UIWidget::setLayout);
    bind("setRect", &UIWidget::setRect);
    bind("setFixedSize", &UIWidget::setFixedSize);
    bind("setVirtualOffset", &UIWidget::setVirtualOffset);
    bind("getMarginRect", &UIWidget::getMarginRect);
    bind("getPaddingRect", &UIWidget::getPaddingRect);
    bind("getChildrenRect", &UIWidget::getChildrenRect);
    bind("getAnchoredLayout", &UIWidget::getAnchoredLayout);
    bind("resize", &UIWidget::resize);
    bind("move", &UIWidget::move);
    bind("isFixedSize", &UIWidget::isFixedSize);
    bind("containsMarginPoint", &UIWidget::containsMarginPoint);
    bind("containsPaddingPoint", &UIWidget::containsPaddingPoint);
    bind("containsPoint", &UIWidget::containsPoint);
    bind("intersects", &UIWidget::intersects);
    bind("intersectsMargin", &UIWidget::intersectsMargin);
    bind("intersectsPadding", &UIWidget::intersectsPadding);
    bind("getLayout", &UIWidget::getLayout);
    bind("getVirtualOffset", &UIWidget::getVirtualOffset);
    bind("setX", &UIWidget::setX);
    bind("setY", &UIWidget::setY);
    bind("setWidth", &UIWidget::setWidth);
    bind("setHeight", &UIWidget::setHeight);
    bind("setSize", &UIWidget::setSize);
    bind("setMinWidth", &UIWidget::setMinWidth);
    bind("setMaxWidth", &UIWidget::setMaxWidth);
    bind("setMinHeight", &UIWidget::setMinHeight);
    bind("setMaxHeight", &UIWidget::setMaxHeight);
    bind("setMinSize", &UIWidget::setMinSize);
    bind("setMaxSize", &UIWidget::setMaxSize);
    bind("setPosition", &UIWidget::setPosition);
    using OneSide = void (UIWidget::*)(int);
    // The cast selects the overload that takes one int and returns nothing, because the helper
    // cannot deduce a type from an overloaded name. A script's setMargin(5) therefore arrives at
    // that overload, and no other form of setMargin is bound.
    bind("setMargin", static_cast<OneSide>(&UIWidget::setMargin));
    bind("setMarginHorizontal", &UIWidget::setMarginHorizontal);
    bind("setMarginVertical", &UIWidget::setMarginVertical);
    bind("setMarginTop", &UIWidget::setMarginTop);
    bind("setMarginRight", &UIWidget::setMarginRight);
    bind("setMarginBottom", &UIWidget::setMarginBottom);
    bind("setMarginLeft", &UIWidget::setMarginLeft);
    // Needs the same cast as setMargin, for the same reason. The horizontal, vertical and single
    // side setters have names of their own and go without one.
    bind("setPadding", static_cast<OneSide>(&UIWidget::setPadding));
    bind("setPaddingHorizontal", &UIWidget::setPaddingHorizontal);
    bind("setPaddingVertical", &UIWidget::setPaddingVertical);
    bind("setPaddingTop", &UIWidget::setPaddingTop);
    bind("setPaddingRight", &UIWidget::setPaddingRight);
    bind("setPaddingBottom", &UIWidget::setPaddingBottom);
    bind("setPaddingLeft", &UIWidget::setPaddingLeft);
    bind("getX", &UIWidget::getX);
    bind("getY", &UIWidget::getY);
    bind("getPosition", &UIWidget::getPosition);
    bind("getCenter", &UIWidget::getCenter);
    bind("getWidth", &UIWidget::getWidth);
    bind("getHeight", &UIWidget::getHeight);
    bind("getSize", &UIWidget::getSize);
    bind("getRect", &UIWidget::getRect);
    bind("getMinWidth", &UIWidget::getMinWidth);
    bind("getMaxWidth", &UIWidget::getMaxWidth);
    bind("getMinHeight", &UIWidget::getMinHeight);
    bind("getMaxHeight", &UIWidget::getMaxHeight);
    bind("getMinSize", &UIWidget::getMinSize);
    bind("getMaxSize", &UIWidget::getMaxSize);
    // Margins and padding are read back one side at a time. The setters for all sides, for
    // horizontal and for vertical have no getter of the same shape, so a script that saves and
    // restores them has to handle four values for each.
    bind("getMarginTop", &UIWidget::getMarginTop);
    bind("getMarginRight", &UIWidget::getMarginRight);
    bind("getMarginBottom", &UIWidget::getMarginBottom);
    bind("getMarginLeft", &UIWidget::getMarginLeft);
    bind("getPaddingTop", &UIWidget::getPaddingTop);
    bind("getPaddingRight", &UIWidget::getPaddingRight);
    bind("getPaddingBottom", &UIWidget::getPaddingBottom);
    bind("getPaddingLeft", &UIWidget::getPaddingLeft);
    bind("disableUpdateTemporarily", &UIWidget::disableUpdateTemporarily);
    bind("hasAnchoredLayout", &UIWidget::hasAnchoredLayout);

    // style, colour, background, icon and border
    bind("mergeStyle", &UIWidget::mergeStyle);
    bind("applyStyle", &UIWidget::applyStyle);
    bind("setStyle", &UIWidget::setStyle);
    bind("setStyleFromNode", &UIWidget::setStyleFromNode);
    bind("setClipping", &UIWidget::setClipping);
    // This method is bound a second time further down as setRotation, so a change to its
    // parameters alters both script functions.
    bind("rotate", &UIWidget::rotate);
    bind("isClipping", &UIWidget::isClipping);
    bind("isFirstOnStyle", &UIWidget::isFirstOnStyle);
    bind("getStyle", &UIWidget::getStyle);
    bind("getStyleName", &UIWidget::getStyleName);
    bind("setColor", &UIWidget::setColor);
    bind("setBackgroundColor", &UIWidget::setBackgroundColor);
    bind("setBackgroundOffsetX", &UIWidget::setBackgroundOffsetX);
    bind("setBackgroundOffsetY", &UIWidget::setBackgroundOffsetY);
    bind("setBackgroundOffset", &UIWidget::setBackgroundOffset);
    bind("setBackgroundWidth", &UIWidget::setBackgroundWidth);
    bind("setBackgroundHeight", &UIWidget::setBackgroundHeight);
    bind("setBackgroundSize", &UIWidget::setBackgroundSize);
    bind("setBackgroundRect", &UIWidget::setBackgroundRect);
    // The icon itself can be set but not read back, as no getIcon is bound. Its colour, offset,
    // size, rectangle, clip and alignment have both a setter and a getter.
    bind("setIcon", &UIWidget::setIcon);
    bind("setIconColor", &UIWidget::setIconColor);
    bind("setIconOffsetX", &UIWidget::setIconOffsetX);
    bind("setIconOffsetY", &UIWidget::setIconOffsetY);
    bind("setIconOffset", &UIWidget::setIconOffset);
    bind("setIconWidth", &UIWidget::setIconWidth);
    bind("setIconHeight", &UIWidget::setIconHeight);
    bind("setIconSize", &UIWidget::setIconSize);
    bind("setIconRect", &UIWidget::setIconRect);
    bind("setIconClip", &UIWidget::setIconClip);
    bind("setIconAlign", &UIWidget::setIconAlign);
    bind("setBorderWidth", &UIWidget::setBorderWidth);
    bind("setBorderWidthTop", &UIWidget::setBorderWidthTop);
    bind("setBorderWidthRight", &UIWidget::setBorderWidthRight);
    bind("setBorderWidthBottom", &UIWidget::setBorderWidthBottom);
    bind("setBorderWidthLeft", &UIWidget::setBorderWidthLeft);
    bind("setBorderColor", &UIWidget::setBorderColor);
    bind("setBorderColorTop", &UIWidget::setBorderColorTop);
    bind("setBorderColorRight", &UIWidget::setBorderColorRight);
    bind("setBorderColorBottom", &UIWidget::setBorderColorBottom);
    bind("setBorderColorLeft", &UIWidget::setBorderColorLeft);
    bind("setOpacity", &UIWidget::setOpacity);
    // An alias: it leads to the same method as rotate above, and gives scripts a name that pairs
    // with getRotation.
    bind("setRotation", &UIWidget::rotate);
    bind("getColor", &UIWidget::getColor);
    bind("getBackgroundColor", &UIWidget::getBackgroundColor);
    bind("getBackgroundOffsetX", &UIWidget::getBackgroundOffsetX);
    bind("getBackgroundOffsetY", &UIWidget::getBackgroundOffsetY);
    bind("getBackgroundOffset", &UIWidget::getBackgroundOffset);
    bind("getBackgroundWidth", &UIWidget::getBackgroundWidth);
    bind("getBackgroundHeight", &UIWidget::getBackgroundHeight);
    bind("getBackgroundSize", &UIWidget::getBackgroundSize);
    bind("getBackgroundRect", &UIWidget::getBackgroundRect);
    bind("getIconColor", &UIWidget::getIconColor);
    bind("getIconOffsetX", &UIWidget::getIconOffsetX);
    bind("getIconOffsetY", &UIWidget::getIconOffsetY);
    bind("getIconOffset", &UIWidget::getIconOffset);
    bind("getIconWidth", &UIWidget::getIconWidth);
    bind("getIconHeight", &UIWidget::getIconHeight);
    bind("getIconSize", &UIWidget::getIconSize);
    bind("getIconRect", &UIWidget::getIconRect);
    bind("getIconClip", &UIWidget::getIconClip);
    bind("getIconAlign", &UIWidget::getIconAlign);
    // The word order differs from the setters: a colour set with setBorderColorTop is read with
    // getBorderTopColor. Scripts depend on these exact strings, so bringing the names into line
    // would break callers.
    bind("getBorderTopColor", &UIWidget::getBorderTopColor);
    bind("getBorderRightColor", &UIWidget::getBorderRightColor);
    bind("getBorderBottomColor", &UIWidget::getBorderBottomColor);
    bind("getBorderLeftColor", &UIWidget::getBorderLeftColor);
    // The widths follow the same pattern as the colours, with setBorderWidthTop on one side and
    // getBorderTopWidth on the other. No getter is bound for setBorderWidth or setBorderColor as a
    // whole.
    bind("getBorderTopWidth", &UIWidget::getBorderTopWidth);
    bind("getBorderRightWidth", &UIWidget::getBorderRightWidth);
    bind("getBorderBottomWidth", &UIWidget::getBorderBottomWidth);
    bind("getBorderLeftWidth", &UIWidget::getBorderLeftWidth);
    bind("getOpacity", &UIWidget::getOpacity);
    bind("getRotation", &UIWidget::getRotation);
    bind("setShader", &UIWidget::setShader);
    bind("hasShader", &UIWidget::hasShader);
    // The five draw order settings are write only for scripts, as no getters are bound for them.
    bind("setBackgroundDrawOrder", &UIWidget::setBackgroundDrawOrder);
    bind("setImageDrawOrder", &UIWidget::setImageDrawOrder);
    bind("setIconDrawOrder", &UIWidget::setIconDrawOrder);
    bind("setTextDrawOrder", &UIWidget::setTextDrawOrder);
    bind("setBorderDrawOrder", &UIWidget::setBorderDrawOrder);

    // state, focus and input
    bind("focusChild", &UIWidget::focusChild);
    bind("focusNextChild", &UIWidget::focusNextChild);
    bind("focusPreviousChild", &UIWidget::focusPreviousChild);
    bind("focus", &UIWidget::focus);
    // Grabs are taken and released through the widget, but no query for them is bound here.
    // Scripts ask the g_ui table instead, through isMouseGrabbed and isKeyboardGrabbed.
    bind("grabMouse", &UIWidget::grabMouse);
    bind("ungrabMouse", &UIWidget::ungrabMouse);
    bind("grabKeyboard", &UIWidget::grabKeyboard);
    bind("ungrabKeyboard", &UIWidget::ungrabKeyboard);
    bind("hideChildren", &UIWidget::hideChildren);
    bind("showChildren", &UIWidget::showChildren);
    bind("setEnabled", &UIWidget::setEnabled);
    bind("setVisible", &UIWidget::setVisible);
    bind("setOn", &UIWidget::setOn);
    bind("setChecked", &UIWidget::setChecked);
    bind("setFocusable", &UIWidget::setFocusable);
    bind("setPhantom", &UIWidget::setPhantom);
    bind("setDraggable", &UIWidget::setDraggable);
    bind("setLastFocusReason", &UIWidget::setLastFocusReason);
    bind("setAutoFocusPolicy", &UIWidget::setAutoFocusPolicy);
    bind("setAutoRepeatDelay", &UIWidget::setAutoRepeatDelay);
    bind("isVisible", &UIWidget::isVisible);
    bind("hide", &UIWidget::hide);
    bind("show", &UIWidget::show);
    bind("disable", &UIWidget::disable);
    bind("enable", &UIWidget::enable);
    bind("isActive", &UIWidget::isActive);
    bind("isEnabled", &UIWidget::isEnabled);
    bind("isDisabled", &UIWidget::isDisabled);
    bind("isFocused", &UIWidget::isFocused);
    bind("isHovered", &UIWidget::isHovered);
    bind("isChildHovered", &UIWidget::isChildHovered);
    bind("isPressed", &UIWidget::isPressed);
    bind("isFirst", &UIWidget::isFirst);
    bind("isMiddle", &UIWidget::isMiddle);
    bind("isLast", &UIWidget::isLast);
    bind("isAlternate", &UIWidget::isAlternate);
    bind("isChecked", &UIWidget::isChecked);
    bind("isOn", &UIWidget::isOn);
    bind("isDragging", &UIWidget::isDragging);
    bind("isHidden", &UIWidget::isHidden);
    // This and isExplicitlyVisible are separate members from isEnabled and isVisible, not second
    // names for them, so one cannot stand in for the other in a script.
    bind("isExplicitlyEnabled", &UIWidget::isExplicitlyEnabled);
    bind("isExplicitlyVisible", &UIWidget::isExplicitlyVisible);
    bind("isFocusable", &UIWidget::isFocusable);
    bind("isPhantom", &UIWidget::isPhantom);
    bind("isDraggable", &UIWidget::isDraggable);
    // Its setter, setTextWrap, is bound with the other text members further down.
    bind("isTextWrap", &UIWidget::isTextWrap);
    bind("getFocusedChild", &UIWidget::getFocusedChild);
    bind("getHoveredChild", &UIWidget::getHoveredChild);
    bind("getLastFocusReason", &UIWidget::getLastFocusReason);
    bind("getAutoFocusPolicy", &UIWidget::getAutoFocusPolicy);
    bind("getAutoRepeatDelay", &UIWidget::getAutoRepeatDelay);
    bind("getLastClickPosition", &UIWidget::getLastClickPosition);
    // From here to the image group the entries concern text, fonts and HTML, and no longer focus
    // or input. Text editing widgets rely on this part too, since their own registration does not
    // bind setText or getText.
    bind("resizeToText", &UIWidget::resizeToText);
    bind("clearText", &UIWidget::clearText);
    bind("setText", &UIWidget::setText);
    bind("setColoredText", &UIWidget::setColoredText);
    bind("setTextAlign", &UIWidget::setTextAlign);
    bind("setTextOffset", &UIWidget::setTextOffset);
    bind("setTextWrap", &UIWidget::setTextWrap);
    bind("setTextAutoResize", &UIWidget::setTextAutoResize);
    bind("setTextVerticalAutoResize", &UIWidget::setTextVerticalAutoResize);
    bind("setTextHorizontalAutoResize", &UIWidget::setTextHorizontalAutoResize);
    bind("setFont", &UIWidget::setFont);
    bind("setFontScale", &UIWidget::setFontScale);
    bind("getText", &UIWidget::getText);
    bind("getDrawText", &UIWidget::getDrawText);
    bind("getTextAlign", &UIWidget::getTextAlign);
    bind("getTextOffset", &UIWidget::getTextOffset);
    bind("getFont", &UIWidget::getFont);
    bind("getTextSize", &UIWidget::getTextSize);
    bind("setOnHtml", &UIWidget::setOnHtml);
    bind("isOnHtml", &UIWidget::isOnHtml);

    // image
    bind("getImageSource", &UIWidget::getImageSource);
    bind("setImageSource", &UIWidget::setImageSource);
    bind("setImageClip", &UIWidget::setImageClip);
    bind("setImageOffsetX", &UIWidget::setImageOffsetX);
    bind("setImageOffsetY", &UIWidget::setImageOffsetY);
    bind("setImageOffset", &UIWidget::setImageOffset);
    bind("setImageWidth", &UIWidget::setImageWidth);
    bind("setImageHeight", &UIWidget::setImageHeight);
    bind("setImageSize", &UIWidget::setImageSize);
    bind("setImageRect", &UIWidget::setImageRect);
    bind("setImageColor", &UIWidget::setImageColor);
    bind("setImageFixedRatio", &UIWidget::setImageFixedRatio);
    // Unlike the fixed ratio, smooth and auto resize settings around it, this one has no matching
    // query among the getters below.
    bind("setImageRepeated", &UIWidget::setImageRepeated);
    bind("setImageSmooth", &UIWidget::setImageSmooth);
    bind("setImageAutoResize", &UIWidget::setImageAutoResize);
    bind("setImageBorderTop", &UIWidget::setImageBorderTop);
    bind("setImageBorderRight", &UIWidget::setImageBorderRight);
    bind("setImageBorderBottom", &UIWidget::setImageBorderBottom);
    bind("setImageBorderLeft", &UIWidget::setImageBorderLeft);
    // Set as a whole or by side, but read only by side, through the four getImageBorder functions
    // below.
    bind("setImageBorder", &UIWidget::setImageBorder);
    bind("getImageClip", &UIWidget::getImageClip);
    bind("getImageOffsetX", &UIWidget::getImageOffsetX);
    bind("getImageOffsetY", &UIWidget::getImageOffsetY);
    bind("getImageOffset", &UIWidget::getImageOffset);
    bind("getImageWidth", &UIWidget::getImageWidth);
    bind("getImageHeight", &UIWidget::getImageHeight);
    bind("getImageSize", &UIWidget::getImageSize);
    bind("getImageRect", &UIWidget::getImageRect);
    bind("getImageColor", &UIWidget::getImageColor);
    bind("isImageFixedRatio", &UIWidget::isImageFixedRatio);
    bind("isImageSmooth", &UIWidget::isImageSmooth);
    bind("isImageAutoResize", &UIWidget::isImageAutoResize);
    bind("getImageBorderTop", &UIWidget::getImageBorderTop);
    bind("getImageBorderRight", &UIWidget::getImageBorderRight);
    bind("getImageBorderBottom", &UIWidget::getImageBorderBottom);
    bind("getImageBorderLeft", &UIWidget::getImageBorderLeft);
    // The texture's width and height can only be read. The setters above deal with the image's own
    // width and height, which are separate entries.
    bind("getImageTextureWidth", &UIWidget::getImageTextureWidth);
    bind("getImageTextureHeight", &UIWidget::getImageTextureHeight);
}
