#pragma once

#include <cstdint>
#include <memory>

#include "graphics/CoordsBuffer.h"
#include "graphics/PainterShaderProgram.h"
#include "graphics/Texture.h"
#include "stdext/Color.h"
#include "stdext/Matrix.h"
#include "stdext/Rect.h"
#include "stdext/Size.h"

// The one GL drawing front end. It caches the GL state (program, blending,
// scissor, colour mask, bound texture, viewport) so that a draw changes only
// what differs, and draws coordinate buffers with one of its programs.
// Main thread only: the draw pools record elsewhere and replay here.
class Painter
{
public:
    enum CompositionMode {
        CompositionMode_Normal = 0,
        CompositionMode_Multiply = 1,
        CompositionMode_Add = 2,
        CompositionMode_Replace = 3,
        CompositionMode_DestBlending = 4,
        CompositionMode_Light = 5,
    };
    enum DrawMode {
        Triangles = 0x0004,     // GL_TRIANGLES
        TriangleStrip = 0x0005, // GL_TRIANGLE_STRIP
    };

    Painter();
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // Builds the programs left for after the first frame (each is built at
    // its first use all the same).
    void buildDeferredPrograms();

    void drawCoords(CoordsBuffer& coordsBuffer, DrawMode drawMode = Triangles);
    void drawLine(const float* vertices, int count, int width = 1);
    void restoreDefaults();

    void setResolution(const Size& resolution, const Matrix3& projectionMatrix = Matrix3());
    static Matrix3 makeProjectionMatrix(const Size& size);
    static Matrix3 makeTextureMatrix(const Size& size);
    // The vertex code of the textured programs, which fragment shaders from
    // scripts are linked against.
    static std::string vertexShaderWithTexCoords();

    void setTransformMatrix(const Matrix3& matrix) { m_transformMatrix = matrix; }
    void setProjectionMatrix(const Matrix3& matrix) { m_projectionMatrix = matrix; }
    void setTextureMatrix(const Matrix3& matrix) { m_textureMatrix = matrix; }
    void setColor(const Color& color) { m_color = color; }
    void setOpacity(float opacity) { m_opacity = opacity; }
    void setShaderProgram(PainterShaderProgram* program) { m_shaderProgram = program; }
    void setShaderProgram(const PainterShaderProgramPtr& program) { m_shaderProgram = program.get(); }
    void setCompositionMode(int mode);
    void setBlendEquation(uint32_t equation);
    void setClipRect(const Rect& clipRect);
    void resetClipRect() { setClipRect(Rect()); }
    // Nothing is drawn outside this rect, clears included: every clip rect
    // is cut to it. It lets a frame buffer be redrawn only where its picture
    // changed. An invalid rect (the default) sets no limit.
    void setDrawLimit(const Rect& limit);
    void setTexture(Texture* texture);
    void setTexture(const TexturePtr& texture) { setTexture(texture.get()); }
    // A texture bound outside the painter (made, filled or given a new
    // size): the next draw binds its own again, whatever the painter held.
    void noteTextureBound(uint32_t id)
    {
        m_texture = nullptr;
        m_boundTextureId = id;
    }
    void setAlphaWriting(bool enable);
    // Draws read their vertices from memory, whatever GL buffers they were
    // uploaded to: the checking mode's reference for a replay that used
    // buffers uploaded for earlier recordings.
    void setDrawingFromMemory(bool enable) { m_drawingFromMemory = enable; }

    const Matrix3& getTransformMatrix() const { return m_transformMatrix; }
    const Matrix3& getProjectionMatrix() const { return m_projectionMatrix; }
    const Matrix3& getTextureMatrix() const { return m_textureMatrix; }
    const Color& getColor() const { return m_color; }
    float getOpacity() const { return m_opacity; }
    int getCompositionMode() const { return m_compositionMode; }
    uint32_t getBlendEquation() const { return m_blendEquation; }
    const Rect& getClipRect() const { return m_clipRect; }
    const Rect& getDrawLimit() const { return m_drawLimit; }
    const Size& getResolution() const { return m_resolution; }
    PainterShaderProgram* getShaderProgram() const { return m_shaderProgram; }
    Texture* getTexture() const { return m_texture; }
    bool getAlphaWriting() const { return m_alphaWriting; }

    const PainterShaderProgramPtr& getTexturedProgram() const { return m_drawTexturedProgram; }
    const PainterShaderProgramPtr& getSolidColorProgram() const { return m_drawSolidColorProgram; }
    const PainterShaderProgramPtr& replaceColorProgram() const { return m_drawReplaceColorProgram; }
    const PainterShaderProgramPtr& getLineProgram() const { return m_drawLineProgram; }

    // The frame buffer GL has bound, 0 for the window (process-wide cache,
    // kept up to date by FrameBuffer).
    static uint32_t getBoundFramebuffer() { return s_boundFramebuffer; }
    static void setBoundFramebuffer(uint32_t id) { s_boundFramebuffer = id; }

private:
    void updateCompositionMode();
    void updateBlendEquation();
    void applyClipRect();
    void applyAlphaWriting();
    static PainterShaderProgramPtr buildProgram(const std::string& vertex, const std::string& fragment);

    Matrix3 m_transformMatrix;
    Matrix3 m_projectionMatrix;
    Matrix3 m_textureMatrix;
    uint32_t m_blendEquation;
    Texture* m_texture = nullptr;
    uint32_t m_boundTextureId = 0;
    bool m_alphaWriting = false;
    bool m_drawingFromMemory = false;
    float m_opacity = 1.f;
    PainterShaderProgram* m_shaderProgram = nullptr;
    int m_compositionMode = CompositionMode_Normal;
    Color m_color;
    Size m_resolution{-1, -1};
    Rect m_clipRect;
    Rect m_drawLimit;
    PainterShaderProgram* m_programInUse = nullptr;

    PainterShaderProgramPtr m_drawTexturedProgram;
    PainterShaderProgramPtr m_drawSolidColorProgram;
    PainterShaderProgramPtr m_drawReplaceColorProgram;
    PainterShaderProgramPtr m_drawLineProgram;

    static uint32_t s_boundFramebuffer;
};

extern Painter* g_painter;
