/*
 * Builds named painter programs and hands them out by name or number. The create calls post an
 * event that makes the program on the main thread and ends in registerProgram(), the one place
 * that adds to the two containers. Uniform and texture set-up is posted the same way and finds its
 * program by name, so it has to come after the creation. Compile and link errors are logged inside
 * the event; the caller notices them only by a later look-up that returns null.
 */
#include "graphics/ShaderManager.h"

#include "runtime/EventDispatcher.h"
#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "graphics/Painter.h"
#include "stdext/format.h"
#include "core/StartupOrder.h"

ShaderManager g_shaders ZANTOR_STARTUP(Shaders);

namespace {

constexpr uint32_t kVertexShader = 0x8B31;   // GL_VERTEX_SHADER

// A program with the painter's vertex code (texture coordinates and position).
PainterShaderProgramPtr newProgram(bool useFramebuffer)
{
    auto program = std::make_shared<PainterShaderProgram>();
    program->setUseFramebuffer(useFramebuffer);
    program->attachSource(kVertexShader, Painter::vertexShaderWithTexCoords());
    return program;
}

} // namespace

void ShaderManager::createShader(const std::string& name, bool useFramebuffer)
{
    // The program is registered empty and unlinked: shaders have to be attached before link() or a
    // first bind() can succeed.
    g_mainDispatcher.addEvent([this, name, useFramebuffer] {
        auto program = std::make_shared<PainterShaderProgram>();
        program->setUseFramebuffer(useFramebuffer);
        registerProgram(name, program);
    });
}

void ShaderManager::createFragmentShader(const std::string& name, const std::string& file, bool useFramebuffer)
{
    const std::string resolved = g_resources.resolvePath(file);
    g_mainDispatcher.addEvent([this, name, resolved, useFramebuffer] {
        const std::string path = g_resources.guessFilePath(resolved, "frag");
        auto program = newProgram(useFramebuffer);
        // A program that fails to compile or link is dropped with the event, so this call
        // registers the name only for a linked program.
        if (!program->attachFile(path)) {
            g_logger.error(stdext::format_string("unable to load fragment shader '%s' from source file '%s'", name, path));
            return;
        }
        if (!program->link()) {
            g_logger.error(stdext::format_string("unable to link shader '%s' from file '%s'", name, path));
            return;
        }
        registerProgram(name, program);
    });
}

void ShaderManager::createFragmentShaderFromCode(const std::string& name, const std::string& code, bool useFramebuffer)
{
    g_mainDispatcher.addEvent([this, name, code, useFramebuffer] {
        auto program = newProgram(useFramebuffer);
        if (!program->attachSource(0x8B30 /* GL_FRAGMENT_SHADER */, code)) {
            g_logger.error(stdext::format_string("unable to load fragment shader '%s'", name));
            return;
        }
        if (!program->link()) {
            g_logger.error(stdext::format_string("unable to link shader '%s'", name));
            return;
        }
        registerProgram(name, program);
    });
}

void ShaderManager::setupUniforms(const std::string& name, std::vector<std::pair<int, const char*>> uniforms)
{
    // A name without a program is skipped silently. The list holds bare pointers until the event
    // runs, so the texts must outlive the call, as string literals do.
    g_mainDispatcher.addEvent([this, name, uniforms = std::move(uniforms)] {
        const auto program = getShader(name);
        if (!program)
            return;
        for (const auto& [slot, uniform] : uniforms)
            program->bindUniformLocation(slot, uniform);
    });
}

void ShaderManager::setupMapShader(const std::string& name)
{
    setupUniforms(name, {{PainterShaderProgram::MAP_CENTER_COORD_UNIFORM, "u_MapCenterCoord"},
                         {PainterShaderProgram::MAP_GLOBAL_COORD_UNIFORM, "u_MapGlobalCoord"},
                         {PainterShaderProgram::WALK_OFFSET_UNIFORM, "u_WalkOffset"},
                         {PainterShaderProgram::MAP_ZOOM_UNIFORM, "u_MapZoom"}});
}

void ShaderManager::setupItemShader(const std::string& name)
{
    setupUniforms(name, {{PainterShaderProgram::ITEM_ID_UNIFORM, "u_ItemId"}});
}

void ShaderManager::setupOutfitShader(const std::string& name)
{
    setupUniforms(name, {{PainterShaderProgram::OUTFIT_ID_UNIFORM, "u_OutfitId"}});
}

void ShaderManager::setupMountShader(const std::string& name)
{
    setupUniforms(name, {{PainterShaderProgram::MOUNT_ID_UNIFORM, "u_MountId"}});
}

void ShaderManager::addMultiTexture(const std::string& name, const std::string& file)
{
    const std::string resolved = g_resources.resolvePath(file);
    g_mainDispatcher.addEvent([this, name, resolved] {
        if (const auto program = getShader(name))
            program->addMultiTexture(resolved);
    });
}

void ShaderManager::registerProgram(const std::string& name, const PainterShaderProgramPtr& program)
{
    std::scoped_lock lock(m_mutex);
    // The first program under a name stays; a later one with the same name is dropped and takes no
    // number.
    if (m_shaders.contains(name))
        return;
    m_shaders.emplace(name, program);
    m_shadersVector.push_back(program);
    // The number is the size after the push: the first program gets 1 and sits at index 0. It is
    // set under the lock, so no look-up can return a program before it has its number.
    program->setId(uint8_t(m_shadersVector.size()));
}

PainterShaderProgramPtr ShaderManager::getShader(const std::string& name) const
{
    std::scoped_lock lock(m_mutex);
    const auto it = m_shaders.find(name);
    return it != m_shaders.end() ? it->second : nullptr;
}

PainterShaderProgramPtr ShaderManager::getShaderById(uint8_t id) const
{
    std::scoped_lock lock(m_mutex);
    // With three programs, 1 to 3 are accepted and 3 reads index 2, while 0 and 4 give null.
    if (id == 0 || id > m_shadersVector.size())
        return nullptr;
    return m_shadersVector[id - 1];
}

size_t ShaderManager::getShadersCount() const
{
    std::scoped_lock lock(m_mutex);
    return m_shadersVector.size();
}

void ShaderManager::clear()
{
    std::scoped_lock lock(m_mutex);
    // Both containers are emptied under one lock so they stay in step. Numbering starts again at
    // 1, so a number kept from before may then mean another program.
    m_shaders.clear();
    m_shadersVector.clear();
}
