/*
 * Turns coordinate buffers and line strips into GL draw calls. State such as the clip rect and
 * colour mask goes to GL as soon as it changes, while colour, opacity and matrices are only stored
 * and reach the chosen program at the next draw. drawCoords() uses the program set by the caller,
 * or else the textured or the solid colour one; drawLine() uses its own. Both rely on the
 * constructor having enabled the two vertex attribute arrays, and put the texture coordinate one
 * back on after a draw that had to disable it.
 */
#include "graphics/Painter.h"

#include <GLES2/gl2.h>

#include "core/Logger.h"
#include "graphics/Graphics.h"
#include "platform/PlatformWindow.h"

Painter* g_painter = nullptr;
uint32_t Painter::s_boundFramebuffer = 0;

namespace {

// The pieces of the built-in programs. Fragment shaders supplied by scripts
// are linked against the same vertex code, so the names, types and precision
// qualifiers here are part of the contract with them.
const std::string kMainWithTexCoords = R"(
    attribute highp vec2 a_TexCoord;
    uniform highp mat3 u_TextureMatrix;
    varying highp vec2 v_TexCoord;
    highp vec4 calculatePosition();
    void main()
    {
        gl_Position = calculatePosition();
        v_TexCoord = (u_TextureMatrix * vec3(a_TexCoord,1.0)).xy;
    }
)";

// Appended to either of the main() pieces, which only declare calculatePosition(). The transform
// is applied to the vertex first and the projection second, so the transform works in pixels.
const std::string kPosition = R"(
    attribute highp vec2 a_Vertex;
    uniform highp mat3 u_TransformMatrix;
    uniform highp mat3 u_ProjectionMatrix;
    highp vec4 calculatePosition() {
        return vec4(u_ProjectionMatrix * u_TransformMatrix * vec3(a_Vertex.xy, 1.0), 1.0);
    }
)";

const std::string kMainPositionOnly = R"(
    highp vec4 calculatePosition();
    void main()
    {
        gl_Position = calculatePosition();
    }
)";

// Opacity scales alpha alone, so how much it fades the colour depends on the blend function in
// force. The fragment piece appended after it must define calculatePixel().
const std::string kMainWithOpacity = R"(
    uniform lowp float u_Opacity;
    lowp vec4 calculatePixel();
    void main()
    {
        gl_FragColor = calculatePixel();
        gl_FragColor.a *= u_Opacity;
    }
)";

const std::string kTexturedPixel = R"(
    varying mediump vec2 v_TexCoord;
    uniform lowp vec4 u_Color;
    uniform sampler2D u_Tex0;
    lowp vec4 calculatePixel() {
        return texture2D(u_Tex0, v_TexCoord) * u_Color;
    }
)";

const std::string kSolidPixel = R"(
    uniform lowp vec4 u_Color;
    lowp vec4 calculatePixel() {
        return u_Color;
    }
)";

// Uses the texture as a stencil: a texel with alpha 0.5 gives u_Color in full, not half of it, and
// one with alpha 0 gives transparent black.
const std::string kReplacePixel = R"(
    uniform vec4 u_Color;
    varying vec2 v_TexCoord;
    uniform sampler2D u_Tex0;
    lowp vec4 calculatePixel() {
        if (texture2D(u_Tex0, v_TexCoord).a > 0.01)
            return u_Color;
        return vec4(0,0,0,0);
    }
)";

const std::string kLineVertex = R"(
    attribute vec2 a_Vertex;
    uniform mat3 u_TransformMatrix;
    uniform mat3 u_ProjectionMatrix;
    void main()
    {
        gl_Position = vec4((u_ProjectionMatrix * u_TransformMatrix * vec3(a_Vertex.xy, 1.0)).xy, 1.0, 1.0);
    }
)";

// There is no opacity uniform here, so the painter's opacity has no effect on lines; only the
// alpha of the colour does.
const std::string kLineFragment = R"(
    uniform vec4 u_Color;
    void main()
    {
        gl_FragColor = u_Color;
    }
)";

} // namespace

std::string Painter::vertexShaderWithTexCoords() { return kMainWithTexCoords + kPosition; }

PainterShaderProgramPtr Painter::buildProgram(const std::string& vertex, const std::string& fragment)
{
    auto program = std::make_shared<PainterShaderProgram>();
    program->attachSource(GL_VERTEX_SHADER, vertex);
    program->attachSource(GL_FRAGMENT_SHADER, fragment);
    program->link();
    return program;
}

Painter::Painter() : m_blendEquation(GL_FUNC_ADD)
{
    // A window without a size yet leaves the resolution at -1 by -1 and the projection at its
    // default until setResolution() is called.
    const Size viewport = g_window.getSize();
    if (viewport.width() > 0 && viewport.height() > 0) {
        m_resolution = viewport;
        m_projectionMatrix = makeProjectionMatrix(viewport);
    }

    m_drawTexturedProgram = buildProgram(vertexShaderWithTexCoords(), kMainWithOpacity + kTexturedPixel);
    m_drawSolidColorProgram = buildProgram(kMainPositionOnly + kPosition, kMainWithOpacity + kSolidPixel);
    // Nothing of a first frame (the login window) is drawn in one colour or
    // with lines: these two are built after it, or at their first use.
    m_drawReplaceColorProgram = std::make_shared<PainterShaderProgram>();
    m_drawReplaceColorProgram->compileAtLink(vertexShaderWithTexCoords(), kMainWithOpacity + kReplacePixel);
    m_drawLineProgram = std::make_shared<PainterShaderProgram>();
    m_drawLineProgram->compileAtLink(kLineVertex, kLineFragment);

    ShaderProgram::release();
    // From here on the state is sent to GL without comparing, because the setters skip values
    // equal to the members and would leave GL on its own defaults. The clamp to 0 covers a
    // resolution still at -1, since GL rejects a negative viewport size.
    glViewport(0, 0, std::max(0, m_resolution.width()), std::max(0, m_resolution.height()));
    updateCompositionMode();
    glBlendEquation(m_blendEquation);
    applyClipRect();
    if (m_boundTextureId)
        glBindTexture(GL_TEXTURE_2D, m_boundTextureId);
    applyAlphaWriting();
    glEnableVertexAttribArray(PainterShaderProgram::VERTEX_ATTR);
    glEnableVertexAttribArray(PainterShaderProgram::TEXCOORD_ATTR);
}

Painter::~Painter() = default;

void Painter::buildDeferredPrograms()
{
    // A program drawn with earlier has already given up its stored sources, so it is not linked a
    // second time here.
    for (const auto& program : {m_drawReplaceColorProgram, m_drawLineProgram})
        if (program->hasSourcesToCompile())
            program->link();
}

Matrix3 Painter::makeProjectionMatrix(const Size& size)
{
    // In the order GL reads a column-major 3x3 matrix: pixel (0, 0) maps to
    // the top-left corner.
    const float w = float(size.width()), h = float(size.height());
    // For 800 by 600, pixel (400, 300) gives x = 400 * 2/800 - 1 = 0 and y = 300 * -2/600 + 1 = 0,
    // the centre; pixel (800, 600) gives (1, -1), the bottom right corner. Neither dimension may
    // be zero.
    return Matrix3(2.0f / w, 0.0f, 0.0f, 0.0f, -2.0f / h, 0.0f, -1.0f, 1.0f, 1.0f);
}

Matrix3 Painter::makeTextureMatrix(const Size& size)
{
    // Scales texel positions to the 0 to 1 range: texel 16 of a 64 wide texture becomes 0.25.
    return Matrix3(1.0f / float(size.width()), 0.0f, 0.0f, 0.0f, 1.0f / float(size.height()), 0.0f, 0.0f, 0.0f, 1.0f);
}

void Painter::setResolution(const Size& resolution, const Matrix3& projectionMatrix)
{
    // The resolution alone decides whether anything happens: with the same size, a different
    // projectionMatrix is not looked at.
    if (resolution == m_resolution)
        return;
    // A default-constructed matrix stands for "none given" and is replaced by the plain pixel
    // projection for this size.
    m_projectionMatrix = projectionMatrix == Matrix3() ? makeProjectionMatrix(resolution) : projectionMatrix;
    m_resolution = resolution;
    glViewport(0, 0, resolution.width(), resolution.height());
    // GL counts the scissor's rows from the bottom of the target.
    if (m_clipRect.isValid() || m_drawLimit.isValid())
        applyClipRect();
}

void Painter::setCompositionMode(int mode)
{
    if (mode == m_compositionMode)
        return;
    m_compositionMode = mode;
    updateCompositionMode();
}

void Painter::updateCompositionMode()
{
    switch (m_compositionMode) {
        // Colour is mixed by source alpha while alpha is summed: a source alpha of 0.25 over a
        // target alpha of 0.5 keeps three quarters of the target's colour and leaves an alpha of
        // 0.75. This needs alpha writing to be on for the sum to be stored.
        case CompositionMode_Normal: glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE); break;
        case CompositionMode_Multiply: glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA); break;
        case CompositionMode_Add: glBlendFunc(GL_ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR); break;
        case CompositionMode_Replace: glBlendFunc(GL_ONE, GL_ZERO); break;
        // Draws behind what is there: where the target's alpha is 1 the source adds nothing.
        case CompositionMode_DestBlending: glBlendFunc(GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA); break;
        case CompositionMode_Light: glBlendFunc(GL_ZERO, GL_SRC_COLOR); break;
        // An unknown mode leaves the previous blend function in force.
        default: break;
    }
}

void Painter::setBlendEquation(uint32_t equation)
{
    if (equation == m_blendEquation)
        return;
    m_blendEquation = equation;
    updateBlendEquation();
}

void Painter::updateBlendEquation() { glBlendEquation(m_blendEquation); }

void Painter::setClipRect(const Rect& clipRect)
{
    if (clipRect == m_clipRect)
        return;
    // The rect is kept as given, not cut to the draw limit, so that lifting the limit later brings
    // the whole clip rect back.
    m_clipRect = clipRect;
    applyClipRect();
}

void Painter::setDrawLimit(const Rect& limit)
{
    if (limit == m_drawLimit)
        return;
    m_drawLimit = limit;
    applyClipRect();
}

void Painter::applyClipRect()
{
    if (!m_clipRect.isValid() && !m_drawLimit.isValid()) {
        glScissor(0, 0, std::max(0, m_resolution.width()), std::max(0, m_resolution.height()));
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    Rect rect = m_clipRect.isValid() ? m_clipRect : m_drawLimit;
    // With only one of the two rects valid, that one is used alone; intersecting with an invalid
    // rect would not mean "no limit".
    if (m_clipRect.isValid() && m_drawLimit.isValid())
        rect = m_clipRect.intersection(m_drawLimit);
    glEnable(GL_SCISSOR_TEST);
    // The clip rect and the limit do not overlap. The test stays on with an empty scissor so that
    // nothing is drawn; switching it off would let everything through.
    if (!rect.isValid()) {
        glScissor(0, 0, 0, 0);
        return;
    }
    // Rect edges are inclusive, hence the + 1 in both sizes. With a target 600 high and a rect
    // from top 10 to bottom 29, the scissor starts at row 600 - 29 - 1 = 570 from the bottom and
    // is 20 rows high.
    glScissor(rect.left(), m_resolution.height() - rect.bottom() - 1, rect.right() - rect.left() + 1,
              rect.bottom() - rect.top() + 1);
}

void Painter::setAlphaWriting(bool enable)
{
    if (enable == m_alphaWriting)
        return;
    m_alphaWriting = enable;
    applyAlphaWriting();
}

// With alpha writing off, draws and clears leave the target's alpha as it was.
void Painter::applyAlphaWriting() { glColorMask(1, 1, 1, m_alphaWriting ? 1 : 0); }

void Painter::setTexture(Texture* texture)
{
    if (texture == m_texture)
        return;
    // Only a raw pointer is kept, and drawCoords() reads through it, so the caller has to keep the
    // texture alive until it is replaced or the last draw with it is done.
    m_texture = texture;
    if (!texture) {
        m_boundTextureId = 0;
        return;
    }
    if (texture->getTransformMatrix().hash() != m_textureMatrix.hash())
        m_textureMatrix = texture->getTransformMatrix();
    m_boundTextureId = texture->getId();
    if (m_boundTextureId)
        glBindTexture(GL_TEXTURE_2D, m_boundTextureId);
}

// Puts back what a caller may change between draws. The draw limit, resolution, projection matrix
// and texture are left alone. Colour, opacity and transform are plain assignments because they
// reach GL only at the next draw.
void Painter::restoreDefaults()
{
    m_color = Color::white;
    m_opacity = 1.0f;
    setCompositionMode(CompositionMode_Normal);
    setBlendEquation(GL_FUNC_ADD);
    setClipRect(Rect());
    m_shaderProgram = nullptr;
    setAlphaWriting(false);
    m_transformMatrix = Matrix3();
}

void Painter::drawCoords(CoordsBuffer& coordsBuffer, DrawMode drawMode)
{
    int vertexCount = coordsBuffer.getVertexCount();
    if (vertexCount == 0)
        return;
    // A texture without coordinates, or coordinates without a texture, falls back to an untextured
    // draw. A texture that has no GL id yet draws nothing at all.
    const bool textured = coordsBuffer.getTextureCoordCount() > 0 && m_texture;
    if (textured && m_texture->getId() == 0)
        return;
    // GL must never read texture coordinates past the end of their array.
    if (textured)
        vertexCount = std::min(vertexCount, coordsBuffer.getTextureCoordCount());
    // An animated texture may have switched frames since it was set.
    if (textured && m_boundTextureId != m_texture->getId()) {
        m_boundTextureId = m_texture->getId();
        glBindTexture(GL_TEXTURE_2D, m_boundTextureId);
    }

    PainterShaderProgram* program = m_shaderProgram;
    if (!program)
        program = textured ? m_drawTexturedProgram.get() : m_drawSolidColorProgram.get();
    m_programInUse = program;
    // The setters below bind the program only when a value has changed, so the draw itself cannot
    // count on them for it.
    program->bind();
    program->setTransformMatrix(m_transformMatrix);
    program->setProjectionMatrix(m_projectionMatrix);
    program->setOpacity(m_opacity);
    program->setColor(m_color);
    program->setResolution(m_resolution);
    program->updateTime();

    // Uploading has to come before the isCached() checks below, so that buffers filled just now
    // can serve this very draw.
    if (coordsBuffer.isHardwareCaching() && !m_drawingFromMemory)
        coordsBuffer.uploadBuffers();

    const VertexArray& vertices = coordsBuffer.getVertexArray();
    const VertexArray& texCoords = coordsBuffer.getTextureCoordArray();
    const bool verticesCached = vertices.isCached() && !m_drawingFromMemory;
    const bool texCoordsCached = textured && texCoords.isCached() && !m_drawingFromMemory;
    if (textured) {
        program->setTextureMatrix(m_textureMatrix);
        program->bindMultiTextures();
        if (texCoordsCached) {
            glBindBuffer(GL_ARRAY_BUFFER, texCoords.bufferId());
            // While a buffer is bound, GL takes the last argument as an offset into it, so null
            // means its first byte.
            glVertexAttribPointer(PainterShaderProgram::TEXCOORD_ATTR, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        } else {
            glVertexAttribPointer(PainterShaderProgram::TEXCOORD_ATTR, 2, GL_FLOAT, GL_FALSE, 0, texCoords.vertices());
        }
    } else {
        // No coordinates are supplied for this draw, and an array left enabled would still point
        // at those of an earlier one. It is enabled again after the draw because the textured path
        // does not do so itself.
        glDisableVertexAttribArray(PainterShaderProgram::TEXCOORD_ATTR);
    }

    if (verticesCached) {
        glBindBuffer(GL_ARRAY_BUFFER, vertices.bufferId());
        glVertexAttribPointer(PainterShaderProgram::VERTEX_ATTR, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    } else {
        glVertexAttribPointer(PainterShaderProgram::VERTEX_ATTR, 2, GL_FLOAT, GL_FALSE, 0, vertices.vertices());
    }
    // A buffer left bound would make the next draw from memory pass its address as an offset into
    // that buffer.
    if (verticesCached || texCoordsCached)
        glBindBuffer(GL_ARRAY_BUFFER, 0);

    glDrawArrays(GLenum(drawMode), 0, vertexCount);

    if (!textured)
        glEnableVertexAttribArray(PainterShaderProgram::TEXCOORD_ATTR);
}

void Painter::drawLine(const float* vertices, int count, int width)
{
    // count is in points, each taking two floats, x then y. The array is read directly from
    // memory, so it must stay valid until this call returns.
    if (count <= 0 || !vertices)
        return;
    PainterShaderProgram* program = m_drawLineProgram.get();
    m_programInUse = program;
    program->bind();
    program->setTransformMatrix(m_transformMatrix);
    program->setProjectionMatrix(m_projectionMatrix);
    program->setTextureMatrix(m_textureMatrix);
    program->setColor(m_color);
    // GL ES guarantees only a width of 1; larger ones are clamped to what the driver supports.
    glLineWidth(GLfloat(width));
    glDisableVertexAttribArray(PainterShaderProgram::TEXCOORD_ATTR);
    glVertexAttribPointer(PainterShaderProgram::VERTEX_ATTR, 2, GL_FLOAT, GL_FALSE, 0, vertices);
    glDrawArrays(GL_LINE_STRIP, 0, count);
    glEnableVertexAttribArray(PainterShaderProgram::TEXCOORD_ATTR);
}
