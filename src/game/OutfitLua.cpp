/*
 * Converts an outfit to and from a script table. Both directions ask the same game features about
 * the same keys, so a table carries only what the current features allow, and neither the category
 * nor the temporary mark travels with it.
 */
#include "game/OutfitLua.h"

#include "game/Game.h"
#include "game/RecordTable.h"

namespace {

lua_State* state() { return g_luaInterface.getLuaState(); }

// Reads a key of the table at index through the integer cast the binder
// uses for arguments, so a key holds what a plain argument would.
template<typename T>
T readField(int index, const char* name)
{
    // The value starts at zero and the cast's result is ignored, so a key the cast leaves
    // unwritten reads as 0. The pop restores the stack height for the next read.
    lua_getfield(state(), index, name);
    T value{};
    luavalue_cast(-1, value);
    lua_pop(state(), 1);
    return value;
}

} // namespace

bool luavalue_cast(int index, Outfit& out)
{
    // Tested before the first setter, so a failed cast leaves the outfit untouched.
    if (!lua_istable(state(), index))
        return false;
    // Each read pushes a value, after which a relative index such as -1 would name that value
    // instead of the table.
    index = g_luaInterface.absIndex(index);
    out.setId(readField<uint16_t>(index, "type"));
    out.setAuxId(readField<uint16_t>(index, "auxType"));
    if (g_game.getFeature(Zan::GamePlayerAddons))
        out.setAddons(readField<uint8_t>(index, "addons"));
    out.setHead(readField<uint8_t>(index, "head"));
    out.setBody(readField<uint8_t>(index, "body"));
    out.setLegs(readField<uint8_t>(index, "legs"));
    out.setFeet(readField<uint8_t>(index, "feet"));
    if (g_game.getFeature(Zan::GamePlayerMounts))
        out.setMount(readField<uint16_t>(index, "mount"));
    if (g_game.getFeature(Zan::GameFamiliars))
        out.setFamiliar(readField<uint16_t>(index, "familiar"));
    if (g_game.getFeature(Zan::GameWingsAurasEffectsShaders)) {
        out.setWings(readField<uint16_t>(index, "wings"));
        out.setEffect(readField<uint16_t>(index, "effects"));
        out.setAura(readField<uint16_t>(index, "auras"));
        lua_getfield(state(), index, "shaders");
        // A number names its shader by its text, as Lua writes it.
        std::string shader;
        if (const int type = lua_type(state(), -1); type == LUA_TSTRING || type == LUA_TNUMBER) {
            size_t length = 0;
            // For a number this converts the stack's copy in place, not the table's entry. The
            // text must be copied before the pop, since Lua guarantees the pointer only while the
            // value is on the stack.
            const char* text = lua_tolstring(state(), -1, &length);
            shader.assign(text, length);
        }
        out.setShader(shader);
        lua_pop(state(), 1);
    }
    return true;
}

int luavalue_push(const Outfit& outfit)
{
    using recordtable::set;
    // Room for all 13 keys with every feature on; with fewer, the spare room adds no keys.
    recordtable::begin(13);
    set("type", outfit.getId());
    set("auxType", outfit.getAuxId());
    if (g_game.getFeature(Zan::GamePlayerAddons))
        set("addons", outfit.getAddons());
    set("head", outfit.getHead());
    set("body", outfit.getBody());
    set("legs", outfit.getLegs());
    set("feet", outfit.getFeet());
    if (g_game.getFeature(Zan::GamePlayerMounts))
        set("mount", outfit.getMount());
    if (g_game.getFeature(Zan::GameFamiliars))
        set("familiar", outfit.getFamiliar());
    if (g_game.getFeature(Zan::GameWingsAurasEffectsShaders)) {
        set("wings", outfit.getWings());
        set("effects", outfit.getEffect());
        set("auras", outfit.getAura());
        set("shaders", outfit.getShader());
    }
    return 1;
}
