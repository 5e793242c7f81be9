#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "graphics/PainterShaderProgram.h"

// The shader manager g_shaders: painter programs that scripts create from a
// fragment shader (file or source text) linked with the painter's vertex
// code, registered under a name and numbered from 1. Calls arrive on the Lua
// thread; every GL step is posted to g_mainDispatcher (run at once on the main
// thread). Look-ups run on the draw thread, so both containers are locked.
class ShaderManager
{
public:
    void createShader(const std::string& name, bool useFramebuffer = false);
    void createFragmentShader(const std::string& name, const std::string& file, bool useFramebuffer = false);
    void createFragmentShaderFromCode(const std::string& name, const std::string& code, bool useFramebuffer = false);

    void setupMapShader(const std::string& name);
    void setupItemShader(const std::string& name);
    void setupOutfitShader(const std::string& name);
    void setupMountShader(const std::string& name);
    void addMultiTexture(const std::string& name, const std::string& file);

    PainterShaderProgramPtr getShader(const std::string& name) const;
    PainterShaderProgramPtr getShaderById(uint8_t id) const;
    size_t getShadersCount() const;
    void clear();

private:
    void registerProgram(const std::string& name, const PainterShaderProgramPtr& program);
    void setupUniforms(const std::string& name, std::vector<std::pair<int, const char*>> uniforms);

    mutable std::mutex m_mutex;
    absl::flat_hash_map<std::string, PainterShaderProgramPtr> m_shaders;
    std::vector<PainterShaderProgramPtr> m_shadersVector;
};

extern ShaderManager g_shaders;
