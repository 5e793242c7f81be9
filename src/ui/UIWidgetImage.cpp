/*
 * Loads, sizes and draws a widget's image. Style keys and setters store their values and empty the
 * cached screen rectangle through invalidateImageCache; the next drawImage then rebuilds
 * m_imagePieces, a list of screen and texture rectangles, and later draws reuse it while the
 * widget's rectangle stays the same. A setter that changes anything the pieces depend on must
 * therefore invalidate the cache, or the old pieces keep being drawn. A new texture can also
 * resize the widget through setRect.
 */
#include "ui/UIWidget.h"

#include <cstdint>

#include "core/Logger.h"
#include "graphics/AnimatedTexture.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/TextureManager.h"
#include "core/Crypt.h"
#include "stdext/format.h"
#include "stdext/string.h"
#include "ui/UIStyleKey.h"
#include "ui/UIStyleWalk.h"
#include "zaml/ZAMLNode.h"

void UIWidget::parseImageStyle(const ZAMLNodePtr& styleNode)
{
    // Leaves early when the style has no image keys, which saves the loop below.
    if (UIStyleWalk::lacks(*this, *styleNode, UIStyleWalk::ImageKey))
        return;
    // Nodes are applied in the order they are listed. setImageSource reads the smoothing,
    // auto-resize and individual-animation properties at the moment it runs, so their keys have an
    // effect on it only if they come before the source.
    for (const ZAMLNodePtr& node : styleNode->children()) {
        switch (styleKey(*node)) {
        case imageKey(UIStyleKey::ImageSource): {
            const std::string value = node->value<std::string>();
            const std::vector<std::string> parts = stdext::split(value, ":");
            // A value such as "base64:DATA" splits into the marker and the data, and the second
            // part becomes the source. A value without a colon is used whole.
            const bool base64 = parts.size() >= 2 && parts[0] == "base64";
            const std::string source = parts.size() >= 2 ? parts[1] : value;
            // Both an empty value and "none" remove the image, so a derived style can switch off
            // an inherited one.
            if (source.empty() || source == "none")
                setImageSource("", base64);
            else if (base64)
                setImageSource(source, true);
            else
                setImageSource(stdext::resolve_path(source, node->source()), false);
            break;
        }
        case imageKey(UIStyleKey::ImageOffsetX):
            setImageOffsetX(node->value<int>());
            break;
        case imageKey(UIStyleKey::ImageOffsetY):
            setImageOffsetY(node->value<int>());
            break;
        case imageKey(UIStyleKey::ImageOffset):
            setImageOffset(node->value<Point>());
            break;
        case imageKey(UIStyleKey::ImageWidth):
            setImageWidth(node->value<int>());
            break;
        case imageKey(UIStyleKey::ImageHeight):
            setImageHeight(node->value<int>());
            break;
        case imageKey(UIStyleKey::ImageSize):
            setImageSize(node->value<Size>());
            break;
        case imageKey(UIStyleKey::ImageRect):
            setImageRect(node->value<Rect>());
            break;
        case imageKey(UIStyleKey::ImageClip):
            setImageClip(node->value<Rect>());
            break;
        case imageKey(UIStyleKey::ImageFixedRatio):
            setImageFixedRatio(node->value<bool>());
            break;
        case imageKey(UIStyleKey::ImageRepeated):
            setImageRepeated(node->value<bool>());
            break;
        case imageKey(UIStyleKey::ImageSmooth):
            setImageSmooth(node->value<bool>());
            break;
        case imageKey(UIStyleKey::ImageColor):
            setImageColor(node->value<Color>());
            break;
        case imageKey(UIStyleKey::ImageBorderTop):
            setImageBorderTop(node->value<int>());
            break;
        case imageKey(UIStyleKey::ImageBorderRight):
            setImageBorderRight(node->value<int>());
            break;
        case imageKey(UIStyleKey::ImageBorderBottom):
            setImageBorderBottom(node->value<int>());
            break;
        case imageKey(UIStyleKey::ImageBorderLeft):
            setImageBorderLeft(node->value<int>());
            break;
        case imageKey(UIStyleKey::ImageBorder):
            setImageBorder(node->value<int>());
            break;
        case imageKey(UIStyleKey::ImageAutoResize):
            setImageAutoResize(node->value<bool>());
            break;
        case imageKey(UIStyleKey::ImageIndividualAnimation):
            setProp(PropImageIndividualAnimation, node->value<bool>());
            break;
        // Keys of other style groups arrive here as well and are ignored.
        default:
            break;
        }
    }
}

void UIWidget::setImageSource(const std::string& source, bool base64)
{
    // Done first so that it covers each way out, including a cleared source and a failed load.
    invalidateImageCache();
    if (source.empty()) {
        m_imageTexture = nullptr;
        m_imageSource.clear();
        return;
    }

    if (base64) {
        // The codec stops at the first character outside the base64 alphabet.
        // The decoder logs why a damaged PNG fails but stays silent on bytes
        // that are no PNG at all, so the widget says it either way.
        const std::string origin = stdext::format_string("base64 image of widget '%s'", m_id);
        m_imageTexture = g_textures.loadTexture(Crypt::base64Decode(source), origin);
        if (!m_imageTexture)
            g_logger.logFunc(Fw::LogError, stdext::format_string("widget '%s': its base64 image data give no PNG or APNG image", m_id),
                             __PRETTY_FUNCTION__);
    } else {
        m_imageSource = source;
        m_imageTexture = g_textures.getTexture(source, hasProp(PropImageSmooth));
    }
    // A failed load leaves the widget without an image and with its size unchanged.
    // fitRectToImageTexture needs a texture and must not be reached.
    if (!m_imageTexture)
        return;

    if (m_imageTexture->isAnimatedTexture()) {
        // With individual animation this widget starts its own timer at frame 0. Otherwise the
        // texture's own animation is restarted, which other widgets showing the same texture
        // object see too.
        if (hasProp(PropImageIndividualAnimation)) {
            m_imageAnimatorTimer.restart();
            m_imageAnimationFrame = 0;
        } else
            std::static_pointer_cast<AnimatedTexture>(m_imageTexture)->restart();
    }

    fitRectToImageTexture();
}

// Null removes the image. Unlike setImageSource this does not restart an animation.
void UIWidget::setImageTexture(const TexturePtr& texture)
{
    invalidateImageCache();
    m_imageTexture = texture;
    if (m_imageTexture)
        fitRectToImageTexture();
}

// Gives a widget without a usable size the size of its texture. The caller must make sure that
// m_imageTexture is not null.
void UIWidget::fitRectToImageTexture()
{
    if (m_rect.isValid() && !hasProp(PropImageAutoResize))
        return;
    const bool autoResize = hasProp(PropImageAutoResize);
    // Each side is decided by itself. A 0 x 20 widget with a 64 x 32 texture becomes 64 x 20, and
    // with auto-resize 64 x 32. setRect then applies the size limits.
    const int width = autoResize || m_rect.width() <= 0 ? m_imageTexture->getWidth() : m_rect.width();
    const int height = autoResize || m_rect.height() <= 0 ? m_imageTexture->getHeight() : m_rect.height();
    setRect(Rect(m_rect.topLeft(), width, height));
}

int UIWidget::getImageTextureWidth() const { return m_imageTexture ? m_imageTexture->getWidth() : 0; }
int UIWidget::getImageTextureHeight() const { return m_imageTexture ? m_imageTexture->getHeight() : 0; }

// drawImage accepts only valid rectangles, so an empty cached one can never match and the pieces
// are rebuilt. The repaint is requested even if the cache was already empty, since the pixels may
// still be out of date.
void UIWidget::invalidateImageCache()
{
    if (m_imageCachedScreenCoords != Rect())
        m_imageCachedScreenCoords = Rect();
    g_drawPool.repaint(DrawPoolType::FOREGROUND);
}

void UIWidget::setImageClip(const Rect& clip)
{
    // In texture pixels. An invalid rectangle makes drawImage use the whole texture.
    m_imageClipRect = clip;
    invalidateImageCache();
}

void UIWidget::setImageOffsetX(int x)
{
    m_imageRect.setLeft(x);
    invalidateImageCache();
}

void UIWidget::setImageOffsetY(int y)
{
    m_imageRect.setTop(y);
    invalidateImageCache();
}

void UIWidget::setImageOffset(const Point& offset)
{
    // The top-left corner of m_imageRect is an offset from the widget's corner, not a screen
    // position.
    m_imageRect.moveTo(offset);
    invalidateImageCache();
}

void UIWidget::setImageWidth(int width)
{
    m_imageRect.setWidth(width);
    invalidateImageCache();
}

void UIWidget::setImageHeight(int height)
{
    m_imageRect.setHeight(height);
    invalidateImageCache();
}

void UIWidget::setImageSize(const Size& size)
{
    // A valid size replaces the widget's size as the drawn size; otherwise the image fills the
    // widget.
    m_imageRect.setSize(size);
    invalidateImageCache();
}

void UIWidget::setImageRect(const Rect& rect)
{
    m_imageRect = rect;
    invalidateImageCache();
}

void UIWidget::setImageColor(const Color& color)
{
    m_imageColor = color;
    invalidateImageCache();
}

void UIWidget::setImageFixedRatio(bool fixedRatio)
{
    // Has no effect on a bordered image, because drawImage tests for borders first.
    setProp(PropImageFixedRatio, fixedRatio);
    invalidateImageCache();
}

void UIWidget::setImageRepeated(bool repeated)
{
    setProp(PropImageRepeated, repeated);
    invalidateImageCache();
}

// The sides are kept top, right, bottom, left.
void UIWidget::setImageBorderSide(int side, int border)
{
    m_imageBorder[side] = border;
    // Set for a border of 0 too, so such an image also takes the nine-piece path in drawImage.
    m_flags |= PropImageBordered;
    invalidateImageCache();
}

void UIWidget::setImageBorderTop(int border) { setImageBorderSide(0, border); }
void UIWidget::setImageBorderRight(int border) { setImageBorderSide(1, border); }
void UIWidget::setImageBorderBottom(int border) { setImageBorderSide(2, border); }
void UIWidget::setImageBorderLeft(int border) { setImageBorderSide(3, border); }

void UIWidget::setImageBorder(int border)
{
    // Writes the four sides directly, so the cache is invalidated once and not four times.
    for (int32_t& side : m_imageBorder)
        side = border;
    m_flags |= PropImageBordered;
    invalidateImageCache();
}

namespace {

Rect rectFromCoords(int x1, int y1, int x2, int y2)
{
    Rect rect;
    rect.setCoords(x1, y1, x2, y2);
    return rect;
}

// The part of a tw x th texture that fills a dw x dh destination without
// distorting it: the largest centred cut of the destination's aspect ratio.
Rect fixedRatioSource(int tw, int th, int dw, int dh)
{
    int64_t w = tw;
    int64_t h = th;
    if (dw != 0 && dh != 0) {
        // The texture's full height is tried first. A 100 x 50 texture for a 100 x 100 destination
        // gives a width of 50 * 100 / 100 = 50. The 64-bit product cannot overflow for int sizes.
        w = int64_t(th) * dw / dh;
        h = th;
        // Too wide for the texture, so the full width is used and the height cut. For a 200 x 50
        // destination the same texture gives 200, which becomes 100 wide and 100 * 50 / 200 = 25
        // high.
        if (w > tw) {
            w = tw;
            h = int64_t(tw) * dh / dw;
        }
    }
    // Only the side that was cut is centred. The 50 x 50 cut starts at left 25, and the 100 x 25
    // cut at top 12 after integer division.
    const int64_t left = th <= h ? (tw - w) / 2 : 0;
    const int64_t top = th > h ? (th - h) / 2 : 0;
    return Rect(int(left), int(top), int(w), int(h));
}

} // namespace

void UIWidget::drawImage(const Rect& screenCoords)
{
    if (!m_imageTexture || !screenCoords.isValid())
        return;

    const bool bordered = hasProp(PropImageBordered);
    // Pieces hold screen coordinates, so a moved or resized widget needs them rebuilt even if no
    // image setter was called.
    if (screenCoords != m_imageCachedScreenCoords) {
        m_imageCachedScreenCoords = screenCoords;
        m_imagePieces.clear();

        Rect dest = screenCoords;
        // The offset applies even when m_imageRect has no valid size; in that case the destination
        // keeps the widget's size.
        dest.translate(m_imageRect.topLeft());
        if (m_imageRect.isValid())
            dest.setSize(m_imageRect.size());
        const Rect clip = m_imageClipRect.isValid() ? m_imageClipRect
                                                    : Rect(0, 0, m_imageTexture->getWidth(), m_imageTexture->getHeight());

        if (bordered) {
            const int t = m_imageBorder[0];
            const int r = m_imageBorder[1];
            const int b = m_imageBorder[2];
            const int l = m_imageBorder[3];
            const int cx1 = clip.left(), cy1 = clip.top(), cx2 = clip.right(), cy2 = clip.bottom();
            const int dx1 = dest.left(), dy1 = dest.top();
            // The middle column and row take what the borders leave of the destination. The
            // borders keep their pixel size however large the widget is.
            const int cw = dest.width() - l - r;
            const int ch = dest.height() - t - b;
            // Example across: a destination at 10, 100 wide, with left and right borders of 4 and
            // a clip from 0 to 31. The columns start at 10, 14 and 106 with widths 4, 92 and 4,
            // and read texture columns 0 to 3, 4 to 27 and 28 to 31.
            const int col[3] = { dx1, dx1 + l, dx1 + l + cw };
            const int row[3] = { dy1, dy1 + t, dy1 + t + ch };
            const int colWidth[3] = { l, cw, r };
            const int rowHeight[3] = { t, ch, b };
            // Source ranges are inclusive at both ends, hence the +1 where the right and bottom
            // borders begin and the -1 where the left and top ones end.
            const int srcX1[3] = { cx1, cx1 + l, cx2 - r + 1 };
            const int srcX2[3] = { cx1 + l - 1, cx2 - r, cx2 };
            const int srcY1[3] = { cy1, cy1 + t, cy2 - b + 1 };
            const int srcY2[3] = { cy1 + t - 1, cy2 - b, cy2 };
            // Takes the column first and then the row, both from 0 to 2, and pairs a screen cell
            // with its texture cell.
            auto piece = [&](int c, int r2) {
                m_imagePieces.push_back({ Rect(col[c], row[r2], colWidth[c], rowHeight[r2]),
                                          rectFromCoords(srcX1[c], srcY1[r2], srcX2[c], srcY2[r2]) });
            };
            // Compared one by one rather than by their product, which could
            // be positive for two negative sizes or overflow.
            if (cw > 0 && ch > 0)
                piece(1, 1);
            piece(0, 0), piece(1, 0), piece(2, 0);
            piece(0, 1), piece(2, 1);
            piece(0, 2), piece(1, 2), piece(2, 2);
        } else if (hasProp(PropImageFixedRatio))
            m_imagePieces.push_back(
                { dest, fixedRatioSource(m_imageTexture->getWidth(), m_imageTexture->getHeight(), dest.width(), dest.height()) });
        else
            m_imagePieces.push_back({ dest, clip });
    }

    // A pointer to the shared pointer selects the texture without changing its reference count on
    // each draw.
    const TexturePtr* texture = &m_imageTexture;
    if (hasProp(PropImageIndividualAnimation) && m_imageTexture->isAnimatedTexture())
        texture = &static_cast<const AnimatedTexture&>(*m_imageTexture).getFrame(m_imageAnimationFrame, m_imageAnimatorTimer);
    // The texture itself was checked at the top, so this catches an animation that has no frame to
    // give.
    if (!*texture)
        return;

    const DrawPlacement placement = m_imagePlacement.toDrawPlacement();
    // Bordered images use the tiled call, so their edges and centre repeat the texture pattern
    // instead of stretching it.
    const bool tiled = bordered || hasProp(PropImageRepeated);
    for (const ImagePiece& piece : m_imagePieces) {
        if (tiled)
            g_drawPool.addTiledTexturedRect(piece.dest, *texture, piece.src, m_imageColor, placement);
        else
            g_drawPool.addTexturedRect(piece.dest, *texture, piece.src, m_imageColor, placement);
    }
}
