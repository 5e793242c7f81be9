#include "ui/UIWidget.h"

void UIWidget::parseImageStyle(const ZAMLNodePtr&) {}

void UIWidget::drawImage(const Rect&) {}
