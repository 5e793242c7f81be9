#pragma once

#include <cstdint>
#include <memory>
#include <string>

// A GL shader object. Created, compiled and deleted on the main thread; a
// shader released elsewhere posts its deletion there.
class Shader
{
public:
    explicit Shader(uint32_t type);
    ~Shader();
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    bool compileText(const std::string& source);
    bool compileFile(const std::string& path);
    std::string infoLog() const;

    uint32_t getShaderId() const { return m_shaderId; }
    uint32_t getShaderType() const { return m_shaderType; }

private:
    uint32_t m_shaderId = 0;
    uint32_t m_shaderType;
};

using ShaderPtr = std::shared_ptr<Shader>;
