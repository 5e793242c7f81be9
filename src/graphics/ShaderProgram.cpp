/*
 * Keeps a GL program, its shaders and a table from the caller's uniform slots to GL locations. The
 * order of use is attach, link, look up uniforms with bindUniformLocation(), bind, then set
 * values. All instances share s_currentProgram, the record of the program in use, which lets
 * bind() skip GL calls; bind() and release() update it together with glUseProgram.
 */
#include "graphics/ShaderProgram.h"

#include <cstring>

#include <GLES2/gl2.h>

#include "core/Logger.h"
#include "graphics/Graphics.h"
#include "stdext/format.h"

uint32_t ShaderProgram::s_currentProgram = 0;

ShaderProgram::ShaderProgram()
{
    // GL ignores a write to location -1, so setting a uniform that was not looked up or does not
    // exist has no effect.
    m_uniformLocations.fill(-1);
    m_programId = glCreateProgram();
    if (!m_programId)
        g_logger.fatal("Unable to create GL shader program");
    // The factor is odd and the shift step can be undone, so different program ids give different
    // hashes.
    const uint64_t c = uint64_t(m_programId) * 0xFF51AFD7ED558CCDULL;
    m_hash = c ^ (c >> 33);
}

ShaderProgram::~ShaderProgram()
{
    m_shaders.clear();
    if (const uint32_t id = m_programId)
        g_graphics.scheduleGLDeletion([id] {
            // GL may give the same id to a new program; with a stale record, bind() would take
            // that one for already in use and skip glUseProgram.
            if (s_currentProgram == id)
                s_currentProgram = 0;
            glDeleteProgram(id);
        });
}

bool ShaderProgram::attachShader(const ShaderPtr& shader)
{
    glAttachShader(m_programId, shader->getShaderId());
    m_linked = false;
    m_shaders.push_back(shader);
    const uint64_t c = uint64_t(m_programId) * 0xFF51AFD7ED558CCDULL;
    m_hash = c ^ (c >> 33);
    return true;
}

bool ShaderProgram::attachSource(uint32_t shaderType, const std::string& source)
{
    auto shader = std::make_shared<Shader>(shaderType);
    if (!shader->compileText(source)) {
        g_logger.error(stdext::format_string("failed to compile shader: %s", shader->infoLog()));
        return false;
    }
    return attachShader(shader);
}

bool ShaderProgram::attachFile(const std::string& path)
{
    auto shader = std::make_shared<Shader>(GL_FRAGMENT_SHADER);
    if (!shader->compileFile(path)) {
        g_logger.error(stdext::format_string("failed to compile shader: %s", shader->infoLog()));
        return false;
    }
    return attachShader(shader);
}

void ShaderProgram::detachShaders()
{
    for (const ShaderPtr& shader : m_shaders)
        glDetachShader(m_programId, shader->getShaderId());
    m_shaders.clear();
    m_linked = false;
}

bool ShaderProgram::link()
{
    if (m_linked)
        return true;
    glLinkProgram(m_programId);
    GLint status = 0;
    glGetProgramiv(m_programId, GL_LINK_STATUS, &status);
    m_linked = status != 0;
    if (!m_linked)
        g_logger.logFunc(Fw::LogWarning, log(), "ShaderProgram::link");
    return m_linked;
}

bool ShaderProgram::bind()
{
    if (s_currentProgram != m_programId) {
        // A program not linked yet is linked at its first bind; if that fails, the program used
        // before stays current.
        if (!m_linked && !link())
            return false;
        glUseProgram(m_programId);
        s_currentProgram = m_programId;
    }
    return true;
}

void ShaderProgram::release()
{
    if (s_currentProgram != 0) {
        s_currentProgram = 0;
        glUseProgram(0);
    }
}

std::string ShaderProgram::log() const
{
    GLint length = 0;
    glGetProgramiv(m_programId, GL_INFO_LOG_LENGTH, &length);
    if (length < 2)
        return {};
    std::string text(size_t(length), '\0');
    glGetProgramInfoLog(m_programId, length, nullptr, text.data());
    text.resize(std::strlen(text.c_str()));
    return text;
}

void ShaderProgram::bindAttributeLocation(int location, const char* name)
{
    // GL applies this at the next link, so it has to come before link().
    glBindAttribLocation(m_programId, GLuint(location), name);
}

void ShaderProgram::bindUniformLocation(int location, const char* name)
{
    // Needs a linked program, and a new link can move locations, so look them up again after it.
    // The slot indexes the array directly and must be 0 to 29.
    m_uniformLocations[location] = glGetUniformLocation(m_programId, name);
}

// The setters write to the program in use, so bind() comes first.
void ShaderProgram::setUniformValue(int location, float value) { glUniform1f(m_uniformLocations[location], value); }
void ShaderProgram::setUniformValue(int location, float x, float y) { glUniform2f(m_uniformLocations[location], x, y); }
void ShaderProgram::setUniformValue(int location, float x, float y, float z, float w)
{
    glUniform4f(m_uniformLocations[location], x, y, z, w);
}
void ShaderProgram::setUniformValue(int location, int value) { glUniform1i(m_uniformLocations[location], value); }
