/*
 * Turns a text into a code image and gives it to the widget as its texture, anew each time the
 * text or border is set.
 */
#include "ui/UIQrCode.h"

#include "image/Image.h"
#include "graphics/Texture.h"
#include "zaml/ZAMLNode.h"

void UIQrCode::setCode(const std::string& code, int border)
{
    m_code = code;
    if (code.empty()) {
        setImageTexture(nullptr);
        return;
    }
    const ImagePtr image = Image::fromQRCode(code, border);
    setImageTexture(image ? std::make_shared<Texture>(image, false, false) : nullptr);
}

void UIQrCode::setCodeBorder(int border)
{
    m_codeBorder = border;
    setCode(m_code, border);
}

void UIQrCode::parseCustomStyle(const ZAMLNodePtr& styleNode)
{
    // Either key order ends alike: "code" encodes with the stored border, and a "code-border"
    // after it encodes the kept text again.
    for (const ZAMLNodePtr& node : styleNode->children()) {
        if (node->tag() == "code")
            setCode(node->value<std::string>(), m_codeBorder);
        else if (node->tag() == "code-border")
            setCodeBorder(node->value<int>());
    }
}
