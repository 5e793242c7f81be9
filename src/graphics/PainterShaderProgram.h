#pragma once

#include <string>
#include <utility>
#include <vector>

#include "graphics/ShaderProgram.h"
#include "graphics/Texture.h"
#include "stdext/Color.h"
#include "stdext/Matrix.h"
#include "stdext/Size.h"

// A program with the uniforms every painter program has (matrices, colour,
// opacity, time, resolution, four samplers) and up to three extra textures.
// The uniform values are cached per program so switching programs does not
// re-upload unchanged values. Main thread only.
class PainterShaderProgram : public ShaderProgram
{
public:
    enum Uniform {
        VERTEX_ATTR = 0,
        TEXCOORD_ATTR = 1,
        PROJECTION_MATRIX_UNIFORM = 0,
        TEXTURE_MATRIX_UNIFORM,
        COLOR_UNIFORM,
        OPACITY_UNIFORM,
        TIME_UNIFORM,
        TEX0_UNIFORM,
        TEX1_UNIFORM,
        TEX2_UNIFORM,
        TEX3_UNIFORM,
        RESOLUTION_UNIFORM,
        TRANSFORM_MATRIX_UNIFORM,
        // Slots the shader manager looks up for its own programs.
        ITEM_ID_UNIFORM,
        OUTFIT_ID_UNIFORM,
        MOUNT_ID_UNIFORM,
        MAP_ZOOM_UNIFORM,
        WALK_OFFSET_UNIFORM,
        MAP_CENTER_COORD_UNIFORM,
        MAP_GLOBAL_COORD_UNIFORM,
    };
    static constexpr int MAX_MULTI_TEXTURES = 3;

    PainterShaderProgram();
    ~PainterShaderProgram() override;

    bool link() override;
    virtual void setupUniforms();
    // Sources compiled at the first link rather than now: a program that a
    // first frame does not draw with is built off the way to that frame,
    // and still at once when it is bound earlier.
    void compileAtLink(std::string vertex, std::string fragment);
    bool hasSourcesToCompile() const { return !m_sourcesToCompile.empty(); }

    void setTransformMatrix(const Matrix3& matrix);
    void setProjectionMatrix(const Matrix3& matrix);
    void setTextureMatrix(const Matrix3& matrix);
    void setColor(const Color& color);
    void setOpacity(float opacity);
    void setResolution(const Size& resolution);
    // Seconds of g_clock since the last link.
    void updateTime();

    void addMultiTexture(const std::string& file);
    void bindMultiTextures() const;
    void clearMultiTextures() { m_multiTextures.clear(); }
    const std::vector<TexturePtr>& getMultiTextures() const { return m_multiTextures; }

    uint8_t getId() const { return m_id; }
    void setId(uint8_t id) { m_id = id; }
    bool useFramebuffer() const { return m_useFramebuffer; }
    void setUseFramebuffer(bool use) { m_useFramebuffer = use; }
    float getStartTime() const { return m_startTime; }
    float getTime() const { return m_time; }

private:
    void setMatrix(int slot, const Matrix3& matrix, Matrix3& cached);

    uint8_t m_id = 0;
    bool m_useFramebuffer = false;
    float m_startTime = 0.f;
    float m_opacity = 1.f;
    float m_time = 0.f;
    Color m_color;
    Matrix3 m_transformMatrix;
    Matrix3 m_projectionMatrix;
    Matrix3 m_textureMatrix;
    Size m_resolution{-1, -1};
    std::vector<TexturePtr> m_multiTextures;
    // Shader type and source, in the order they are attached.
    std::vector<std::pair<uint32_t, std::string>> m_sourcesToCompile;
};

using PainterShaderProgramPtr = std::shared_ptr<PainterShaderProgram>;
