#pragma once

#include <string>

#include "ui/UIWidget.h"

// Shows a text as a QR code through the widget's ordinary image drawing: the
// code image, one pixel per module with a quiet zone of "code border"
// modules, is the widget's image texture. Lua thread only, like every widget.
class UIQrCode : public UIWidget
{
public:
    // Encodes the text with that quiet zone; the border is not stored. An empty
    // text or one that cannot be encoded leaves no picture. A widget without a
    // size, or with image auto-resize, takes the size of the code image.
    void setCode(const std::string& code, int border);
    // Stores the border and encodes the current text again with it.
    void setCodeBorder(int border);

    const std::string& getCode() const { return m_code; }
    int getCodeBorder() const { return m_codeBorder; }

protected:
    void parseCustomStyle(const ZAMLNodePtr& styleNode) override;

private:
    std::string m_code;
    int m_codeBorder = 1;
};
