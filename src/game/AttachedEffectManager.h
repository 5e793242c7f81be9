#pragma once

#include <cstdint>
#include <string_view>

#include <absl/container/flat_hash_map.h>

#include "assets/ThingAttr.h"
#include "game/declarations.h"

// The registry g_attachedEffects: effect templates that scripts set up once
// under 16-bit ids; the game protocol and the scripts attach clones of them.
// Templates are never attached themselves.
//
// Threads: the Lua thread.
class AttachedEffectManager
{
public:
    AttachedEffectPtr registerByThing(uint16_t id, std::string_view name, uint16_t thingId, ThingCategory category);
    AttachedEffectPtr registerByImage(uint16_t id, std::string_view name, std::string_view path, bool smooth);
    // A clone of the template; empty, with an error line, for an unknown id
    // or a template whose thing no longer exists.
    AttachedEffectPtr getById(uint16_t id);
    void remove(uint16_t id) { m_effects.erase(id); }
    void clear() { m_effects.clear(); }

private:
    absl::flat_hash_map<uint16_t, AttachedEffectPtr> m_effects;
};

extern AttachedEffectManager g_attachedEffects;
