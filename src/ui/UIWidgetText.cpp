#include "ui/UIWidget.h"

void UIWidget::parseTextStyle(const ZAMLNodePtr&) {}

void UIWidget::updateText() {}

void UIWidget::drawText(const Rect&) {}

void UIWidget::onTextChange(std::string_view text, std::string_view oldText) { callLuaField("onTextChange", text, oldText); }

void UIWidget::onFontChange(std::string_view font) { callLuaField("onFontChange", font); }
