#include "ui/UIQrCode.h"

#include "graphics/DrawPoolManager.h"
#include "graphics/Image.h"
#include "graphics/Texture.h"
#include "zaml/ZAMLNode.h"

void UIQrCode::setCode(const std::string& code, int border)
{
    m_code = code;
    if (code.empty()) {
        setCodeTexture(nullptr);
        return;
    }
    const ImagePtr image = Image::fromQRCode(code, border);
    if (!image) {
        setCodeTexture(nullptr);
        return;
    }
    const auto texture = std::make_shared<Texture>(image, false, false);
    setCodeTexture(texture);

    const bool autoResize = hasProp(PropImageAutoResize);
    const bool hasWidth = m_rect.right() >= m_rect.left();
    const bool hasHeight = m_rect.bottom() >= m_rect.top();
    if (hasWidth && hasHeight && !autoResize)
        return;
    const int width = !hasWidth || autoResize ? texture->getWidth() : m_rect.width();
    const int height = !hasHeight || autoResize ? texture->getHeight() : m_rect.height();
    setRect(Rect(m_rect.topLeft(), Size(width, height)));
}

void UIQrCode::setCodeBorder(int border)
{
    m_codeBorder = border;
    setCode(m_code, border);
}

void UIQrCode::setCodeTexture(const TexturePtr& texture)
{
    m_imageTexture = texture;
    // The drawing keeps the pieces it cut from the previous texture.
    m_imageCachedScreenCoords = Rect();
    g_drawPool.repaint(DrawPoolType::FOREGROUND);
}

void UIQrCode::parseCustomStyle(const ZAMLNodePtr& styleNode)
{
    for (const ZAMLNodePtr& node : styleNode->children()) {
        if (node->isNull())
            continue;
        if (node->tag() == "code")
            setCode(node->value<std::string>(), m_codeBorder);
        else if (node->tag() == "code-border")
            setCodeBorder(node->value<int>());
    }
}
