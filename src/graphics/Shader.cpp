/*
 * Wraps one GL shader object: the constructor creates it, a compile call feeds it source text or a
 * file, and infoLog() tells why a compile failed.
 */
#include "graphics/Shader.h"

#include <cstring>

#include <GLES2/gl2.h>

#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "graphics/Graphics.h"
#include "stdext/format.h"

Shader::Shader(uint32_t type) : m_shaderType(type)
{
    m_shaderId = glCreateShader(type);
    if (!m_shaderId)
        g_logger.fatal("Unable to create GL shader");
}

Shader::~Shader()
{
    // The lambda copies the id and not this, since the object may be gone when the posted deletion
    // runs.
    if (const uint32_t id = m_shaderId)
        g_graphics.scheduleGLDeletion([id] { glDeleteShader(id); });
}

bool Shader::compileText(const std::string& source)
{
    // Where fragment code has no high precision, the define turns highp into mediump, also in the
    // default precision line that follows it.
    const std::string text =
        "#ifndef GL_FRAGMENT_PRECISION_HIGH\n#define highp mediump\n#endif\nprecision highp float;\n" + source;
    const char* data = text.c_str();
    glShaderSource(m_shaderId, 1, &data, nullptr);
    glCompileShader(m_shaderId);
    GLint status = GL_FALSE;
    glGetShaderiv(m_shaderId, GL_COMPILE_STATUS, &status);
    return status == GL_TRUE;
}

bool Shader::compileFile(const std::string& path)
{
    std::string source;
    try {
        source = g_resources.readFileContents(path);
    } catch (const std::exception& e) {
        g_logger.error(stdext::format_string("unable to load shader source form file '%s': %s", path, std::string(e.what())));
        return false;
    }
    return compileText(source);
}

std::string Shader::infoLog() const
{
    GLint length = 0;
    glGetShaderiv(m_shaderId, GL_INFO_LOG_LENGTH, &length);
    // The reported length counts the closing NUL, so 1 means no text.
    if (length < 2)
        return {};
    std::string log(size_t(length), '\0');
    glGetShaderInfoLog(m_shaderId, length, nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    return log;
}
