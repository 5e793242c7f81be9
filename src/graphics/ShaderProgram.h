#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/Shader.h"
#include "lua/LuaObject.h"

// A GL program built from shaders, visible to scripts. GL work on the main
// thread only; the destructor posts the deletion there while graphics is
// loaded.
class ShaderProgram : public LuaObject
{
public:
    static constexpr int MAX_UNIFORM_LOCATIONS = 30;

    ShaderProgram();
    virtual ~ShaderProgram();
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    virtual bool link();

    bool attachSource(uint32_t shaderType, const std::string& source);
    bool attachFile(const std::string& path);
    bool attachShader(const ShaderPtr& shader);
    void detachShaders();
    bool bind();
    static void release();
    std::string log() const;

    // The program GL uses now, 0 for none (process-wide cache).
    static uint32_t getCurrentProgram() { return s_currentProgram; }

    void bindAttributeLocation(int location, const char* name);
    void bindUniformLocation(int location, const char* name);
    int getUniformLocation(int location) const { return m_uniformLocations[location]; }

    void setUniformValue(int location, float value);
    void setUniformValue(int location, float x, float y);
    void setUniformValue(int location, float x, float y, float z, float w);
    void setUniformValue(int location, int value);

    bool isLinked() const { return m_linked; }
    uint32_t getProgramId() const { return m_programId; }
    uint64_t hash() const { return m_hash; }
    const std::vector<ShaderPtr>& getShaders() const { return m_shaders; }

    // Other names for bind and release, which callers also use.
    void use() { bind(); }
    static void unuse() { release(); }

protected:
    bool m_linked = false;
    uint32_t m_programId = 0;
    uint64_t m_hash = 0;
    std::vector<ShaderPtr> m_shaders;
    std::array<int, MAX_UNIFORM_LOCATIONS> m_uniformLocations;

    static uint32_t s_currentProgram;
};

using ShaderProgramPtr = std::shared_ptr<ShaderProgram>;
