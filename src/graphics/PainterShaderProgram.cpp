/*
 * Keeps a program's uniforms in step with cached copies, so that a draw uploads only what has
 * changed. link() compiles any stored sources, fixes the attribute slots, links, and then has
 * setupUniforms() look up the locations and upload the cached values. After that each setter
 * compares with its cache, binds the program, uploads and updates the cache. Extra textures are
 * held here too and bound to the units after the main texture's.
 */
#include "graphics/PainterShaderProgram.h"

#include <GLES2/gl2.h>

#include "core/Clock.h"
#include "core/Logger.h"
#include "graphics/TextureManager.h"

PainterShaderProgram::PainterShaderProgram() = default;
PainterShaderProgram::~PainterShaderProgram() = default;

void PainterShaderProgram::compileAtLink(std::string vertex, std::string fragment)
{
    m_sourcesToCompile.emplace_back(GL_VERTEX_SHADER, std::move(vertex));
    m_sourcesToCompile.emplace_back(GL_FRAGMENT_SHADER, std::move(fragment));
}

bool PainterShaderProgram::link()
{
    // The list is emptied before the loop starts, so a later link() does not attach the same
    // sources again and hasSourcesToCompile() is already false when bind() runs below.
    for (const auto& [type, source] : std::exchange(m_sourcesToCompile, {}))
        attachSource(type, source);
    m_startTime = g_clock.seconds();
    // GL applies attribute slots at link time, so these must come before ShaderProgram::link().
    // The painter's vertex pointers use the same fixed slots for every program.
    bindAttributeLocation(VERTEX_ATTR, "a_Vertex");
    bindAttributeLocation(TEXCOORD_ATTR, "a_TexCoord");
    if (!m_linked && !ShaderProgram::link())
        return false;
    // Uniform uploads go to the program in use, so it must be bound while setupUniforms() runs.
    bind();
    setupUniforms();
    release();
    return true;
}

void PainterShaderProgram::setupUniforms()
{
    bindUniformLocation(PROJECTION_MATRIX_UNIFORM, "u_ProjectionMatrix");
    bindUniformLocation(TEXTURE_MATRIX_UNIFORM, "u_TextureMatrix");
    bindUniformLocation(COLOR_UNIFORM, "u_Color");
    bindUniformLocation(OPACITY_UNIFORM, "u_Opacity");
    bindUniformLocation(TIME_UNIFORM, "u_Time");
    bindUniformLocation(TEX0_UNIFORM, "u_Tex0");
    bindUniformLocation(TEX1_UNIFORM, "u_Tex1");
    bindUniformLocation(TEX2_UNIFORM, "u_Tex2");
    bindUniformLocation(TEX3_UNIFORM, "u_Tex3");
    bindUniformLocation(RESOLUTION_UNIFORM, "u_Resolution");
    bindUniformLocation(TRANSFORM_MATRIX_UNIFORM, "u_TransformMatrix");

    // The uploads make GL agree with the caches. GL starts uniforms at 0 after a link, while
    // m_opacity starts at 1: without this, setOpacity(1) would see no change and the program would
    // draw with opacity 0.
    glUniformMatrix3fv(m_uniformLocations[TRANSFORM_MATRIX_UNIFORM], 1, GL_FALSE, m_transformMatrix.data());
    glUniformMatrix3fv(m_uniformLocations[PROJECTION_MATRIX_UNIFORM], 1, GL_FALSE, m_projectionMatrix.data());
    glUniformMatrix3fv(m_uniformLocations[TEXTURE_MATRIX_UNIFORM], 1, GL_FALSE, m_textureMatrix.data());
    setUniformValue(COLOR_UNIFORM, m_color.rF(), m_color.gF(), m_color.bF(), m_color.aF());
    setUniformValue(OPACITY_UNIFORM, m_opacity);
    setUniformValue(TIME_UNIFORM, m_time);
    setUniformValue(TEX0_UNIFORM, 0);
    setUniformValue(TEX1_UNIFORM, 1);
    setUniformValue(TEX2_UNIFORM, 2);
    setUniformValue(TEX3_UNIFORM, 3);
    setUniformValue(RESOLUTION_UNIFORM, float(m_resolution.width()), float(m_resolution.height()));
}

void PainterShaderProgram::setMatrix(int slot, const Matrix3& matrix, Matrix3& cached)
{
    // Matrices are compared by hash, and the cache changes only together with the upload; changing
    // one without the other would make later calls skip a needed upload.
    if (matrix.hash() == cached.hash())
        return;
    bind();
    glUniformMatrix3fv(m_uniformLocations[slot], 1, GL_FALSE, matrix.data());
    cached = matrix;
}

void PainterShaderProgram::setTransformMatrix(const Matrix3& matrix) { setMatrix(TRANSFORM_MATRIX_UNIFORM, matrix, m_transformMatrix); }
void PainterShaderProgram::setProjectionMatrix(const Matrix3& matrix) { setMatrix(PROJECTION_MATRIX_UNIFORM, matrix, m_projectionMatrix); }
void PainterShaderProgram::setTextureMatrix(const Matrix3& matrix) { setMatrix(TEXTURE_MATRIX_UNIFORM, matrix, m_textureMatrix); }

void PainterShaderProgram::setColor(const Color& color)
{
    if (color.rgba() == m_color.rgba())
        return;
    bind();
    setUniformValue(COLOR_UNIFORM, color.rF(), color.gF(), color.bF(), color.aF());
    m_color = color;
}

void PainterShaderProgram::setOpacity(float opacity)
{
    if (opacity == m_opacity)
        return;
    bind();
    setUniformValue(OPACITY_UNIFORM, opacity);
    m_opacity = opacity;
}

void PainterShaderProgram::setResolution(const Size& resolution)
{
    if (resolution == m_resolution)
        return;
    bind();
    setUniformValue(RESOLUTION_UNIFORM, float(resolution.width()), float(resolution.height()));
    m_resolution = resolution;
}

void PainterShaderProgram::updateTime()
{
    // Draws made at the same clock reading share one upload.
    const float time = g_clock.seconds() - m_startTime;
    if (time == m_time)
        return;
    bind();
    setUniformValue(TIME_UNIFORM, time);
    m_time = time;
}

void PainterShaderProgram::addMultiTexture(const std::string& file)
{
    if (m_multiTextures.size() >= MAX_MULTI_TEXTURES) {
        g_logger.error("cannot add more multi textures to shader, the max is 3");
        return;
    }
    const TexturePtr texture = g_textures.getTexture(file, true);
    // A texture that is not found takes no slot: if the second of three files is missing, the
    // third one becomes u_Tex2.
    if (!texture)
        return;
    texture->setSmooth(true);
    texture->setRepeat(true);
    texture->create();
    m_multiTextures.push_back(texture);
}

void PainterShaderProgram::bindMultiTextures() const
{
    if (m_multiTextures.empty())
        return;
    for (size_t i = 0; i < m_multiTextures.size(); ++i) {
        // Unit 0 belongs to the painter's own texture, so entry 0 goes to unit 1, which
        // setupUniforms() tied to u_Tex1.
        glActiveTexture(GLenum(GL_TEXTURE0 + 1 + i));
        glBindTexture(GL_TEXTURE_2D, m_multiTextures[i]->getId());
    }
    // The painter binds textures without choosing a unit, so unit 0 has to be active again.
    glActiveTexture(GL_TEXTURE0);
}
