/*
 * Moves values between the Lua stack and native types: colours, geometry, positions, lights and
 * ZAML node trees, and supports the callbacks that hold Lua functions. Everything goes through the
 * single state of g_luaInterface. A cast leaves the stack at the height it found, and a push adds
 * one value, nil included. The geometry and colour casts share small helpers that read integer
 * fields or parse text, while ZAML trees are converted by recursion, with limits on stack space
 * and, for tables coming in, on depth and cycles.
 */
#include "lua/luavaluecasts.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <unordered_set>

#include "core/Logger.h"
#include "zaml/ZAMLNode.h"

namespace luaimpl {

// LuaCallback throws this inside its own try block when push() fails, so it ends up in the log and
// not with the native caller.
const char* const expiredFunctionError =
    "attempt to call an expired lua function from C++,did you forget to hold a reference for that function?";

// Copying the holder is deleted and callbacks share it through a shared_ptr, so a strong reference
// is released once, with the last copy of the callback.
LuaFunctionHolder::~LuaFunctionHolder()
{
    // The weak table forgets its entry by itself; weak ids are not references.
    if (!m_weak)
        g_luaInterface.unref(m_ref);
}

bool LuaFunctionHolder::push() const
{
    if (m_weak)
        g_luaInterface.getWeakRef(m_ref);
    else
        g_luaInterface.getRef(m_ref);
    // A collected weak entry no longer yields a function. Whatever came instead is popped, so
    // false means the stack is unchanged.
    if (lua_isfunction(g_luaInterface.getLuaState(), -1))
        return true;
    g_luaInterface.pop();
    return false;
}

// LuaCallback returns a default result after an error, so this log entry is what tells a failure
// from a real default.
void logCallbackFailure(const char* error)
{
    g_logger.error(std::string("lua function callback failed: ") + error);
}

} // namespace luaimpl

namespace {

lua_State* state() { return g_luaInterface.getLuaState(); }

int absIndex(int index) { return g_luaInterface.absIndex(index); }

// An integer field of the table at index; a missing field reads 0.
int intField(int index, const char* name)
{
    lua_getfield(state(), index, name);
    int value = 0;
    // The result can be ignored because the integer cast writes 0 for anything that is not a
    // number; "12" reads 12 and 3.9 reads 3.
    luavalue_cast(-1, value);
    lua_pop(state(), 1);
    return value;
}

void setIntField(const char* name, long value)
{
    lua_pushinteger(state(), value);
    // With the value on top, the table is at -2. Setting the field pops the value, so the table is
    // on top again for the next field.
    lua_setfield(state(), -2, name);
}

// Reads exactly count blank-separated integers making up the whole text.
template<size_t Count>
bool parseInts(std::string_view text, int (&out)[Count])
{
    std::istringstream in{ std::string(text) };
    for (int& value : out)
        in >> value;
    // Reaching the end while reading the last number proves nothing follows it: for two integers
    // "3 4" passes, while "3", "3 4 5" and "3 4 " with a trailing blank fail.
    return !in.fail() && in.eof();
}

std::string_view textOf(int index)
{
    size_t len = 0;
    // A number is turned into a string in place on the stack, so never call this on a key that
    // lua_next still needs. The view points into Lua's memory and lasts only while the string
    // stays alive there.
    const char* s = lua_tolstring(state(), index, &len);
    return s ? std::string_view(s, len) : std::string_view();
}

bool isTextual(int index)
{
    const int type = lua_type(state(), index);
    return type == LUA_TSTRING || type == LUA_TNUMBER;
}

} // namespace

// ---------------------------------------------------------------- Color

bool luavalue_cast(int index, Color& out)
{
    index = absIndex(index);
    if (lua_istable(state(), index)) {
        // Components keep their low 8 bits, so 256 becomes 0 and -1 becomes 255. A missing field
        // counts as 0, alpha included.
        out = Color(intField(index, "r") & 0xFF, intField(index, "g") & 0xFF, intField(index, "b") & 0xFF,
                    intField(index, "a") & 0xFF);
        return true;
    }
    if (isTextual(index)) {
        std::istringstream in{ std::string(textOf(index)) };
        // Parsed into a local so that a rejected text leaves out untouched.
        Color color;
        // The parser raises on a bad hexadecimal pair: a text it rejects.
        try {
            in >> color;
        } catch (const std::runtime_error&) {
            return false;
        }
        if (in.fail() || in.peek() != std::char_traits<char>::eof())
            return false;
        out = color;
        return true;
    }
    if (lua_isnil(state(), index)) {
        out = Color();
        return true;
    }
    return false;
}

int luavalue_push(const Color& value)
{
    // Truncates instead of rounding, so 0.5 gives 127 and 1.0 gives 255. A component above 1
    // wraps: 2.0 gives 510, which is stored as 254.
    const auto component = [](float f) { return static_cast<long>(luaimpl::wrapToInt64(static_cast<double>(f) * 255.0) & 0xFF); };
    lua_createtable(state(), 0, 4);
    setIntField("r", component(value.rF()));
    setIntField("g", component(value.gF()));
    setIntField("b", component(value.bF()));
    setIntField("a", component(value.aF()));
    return 1;
}

// ---------------------------------------------------------------- TRect, TPoint, TSize

namespace {

// A rectangle keeps its corners, so a script's position and size must put
// the far corner inside the integer range; one that does not is refused.
bool rectOf(int x, int y, int width, int height, TRect<int>& out)
{
    // Corners are inclusive: x 5 with width 10 ends at 14. The sum is done in 64 bits because x +
    // width can overflow an int.
    const int64_t right = int64_t{ x } + width - 1;
    const int64_t bottom = int64_t{ y } + height - 1;
    constexpr int64_t low = std::numeric_limits<int>::min();
    constexpr int64_t high = std::numeric_limits<int>::max();
    // The lower bound matters too: width 0 at the smallest int puts the right corner one below the
    // range.
    if (right < low || right > high || bottom < low || bottom > high)
        return false;
    out = TRect<int>(TPoint<int>(x, y), TPoint<int>(static_cast<int>(right), static_cast<int>(bottom)));
    return true;
}

} // namespace

bool luavalue_cast(int index, TRect<int>& out)
{
    index = absIndex(index);
    if (lua_istable(state(), index))
        return rectOf(intField(index, "x"), intField(index, "y"), intField(index, "width"), intField(index, "height"), out);
    if (isTextual(index)) {
        int v[4];
        // The text "0 0 32 32" gives the corners (0, 0) and (31, 31). Out is written only if both
        // the parsing and the range check succeed.
        return parseInts(textOf(index), v) && rectOf(v[0], v[1], v[2], v[3], out);
    }
    if (lua_isnil(state(), index)) {
        out = TRect<int>();
        return true;
    }
    return false;
}

int luavalue_push(const TRect<int>& value)
{
    lua_createtable(state(), 0, 4);
    setIntField("x", value.x());
    setIntField("y", value.y());
    setIntField("width", value.width());
    setIntField("height", value.height());
    return 1;
}

namespace {

// A pair of integers: a table with two fields (missing ones 0), the text of
// two blank-separated integers, or nil as (0, 0).
template<typename T>
bool castPair(int index, T& out, const char* first, const char* second)
{
    index = absIndex(index);
    if (lua_istable(state(), index)) {
        out = T(intField(index, first), intField(index, second));
        return true;
    }
    if (isTextual(index)) {
        int v[2];
        // A lone number gets this far as text: 32 becomes "32" and fails for want of a second
        // integer.
        if (!parseInts(textOf(index), v))
            return false;
        out = T(v[0], v[1]);
        return true;
    }
    if (lua_isnil(state(), index)) {
        out = T(0, 0);
        return true;
    }
    return false;
}

} // namespace

bool luavalue_cast(int index, TPoint<int>& out) { return castPair(index, out, "x", "y"); }

int luavalue_push(const TPoint<int>& value)
{
    lua_createtable(state(), 0, 2);
    setIntField("x", value.x);
    setIntField("y", value.y);
    return 1;
}

bool luavalue_cast(int index, Position& out)
{
    // Unlike the other geometry casts this refuses nil, so the nil pushed for an invalid position
    // does not cast back.
    if (!lua_istable(state(), index))
        return false;
    index = absIndex(index);
    const int x = intField(index, "x");
    const int y = intField(index, "y");
    out = Position(x, y, static_cast<uint8_t>(intField(index, "z") & 0xFF));
    return true;
}

int luavalue_push(const Position& value)
{
    // pushKeyedMap relies on this nil to leave out entries whose key is an invalid position.
    if (!value.isValid()) {
        lua_pushnil(state());
        return 1;
    }
    lua_createtable(state(), 0, 3);
    setIntField("x", value.x);
    setIntField("y", value.y);
    setIntField("z", value.z);
    return 1;
}

bool luavalue_cast(int index, TSize<int>& out) { return castPair(index, out, "width", "height"); }

int luavalue_push(const TSize<int>& value)
{
    lua_createtable(state(), 0, 2);
    setIntField("width", value.width());
    setIntField("height", value.height());
    return 1;
}

int luavalue_push(const Light& value)
{
    lua_createtable(state(), 0, 2);
    setIntField("color", value.color);
    setIntField("intensity", value.intensity);
    return 1;
}

// ---------------------------------------------------------------- ZAML nodes

namespace {

// An empty text would pass, so pushZamlNodeValue tests for emptiness first.
bool isIntegerText(const std::string& value)
{
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '-' ? i != 0 : (c < '0' || c > '9'))
            return false;
    }
    return true;
}

bool isNumberText(const std::string& value)
{
    bool dot = false;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '-') {
            if (i != 0)
                return false;
        } else if (c == '.') {
            // A dot needs something on both sides: "1.5" is a number, while ".5", "5." and "1.2.3"
            // remain strings.
            if (dot || i == 0 || i + 1 == value.size())
                return false;
            dot = true;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Integers of 32 bits are pushed as Lua integers; larger ones as numbers
// (exact up to 2^53) instead of being clamped to 32 bits.
void pushIntegerText(const std::string& value)
{
    // strtoll sets errno on overflow but never clears it, so a stale value would make a good
    // number look out of range.
    errno = 0;
    const long long n = std::strtoll(value.c_str(), nullptr, 10);
    // 2147483647 is pushed as an integer and 2147483648 as a number. A text beyond 64 bits sets
    // errno and is read again by strtod.
    if (errno == 0 && n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max())
        lua_pushinteger(state(), static_cast<lua_Integer>(n));
    else
        lua_pushnumber(state(), std::strtod(value.c_str(), nullptr));
}

// Declared ahead because this and pushZamlChildren call each other.
void pushZamlNodeValue(const ZAMLNode& node);

// The top level always yields a table, and an empty untagged child still uses up an index there;
// nested levels drop empty children. For untagged, non-unique children a, empty, b the top level
// gives indexes 1 and 3, a nested node 1 and 2.
void pushZamlChildren(const ZAMLNode& node, bool topLevel)
{
    lua_createtable(state(), 0, 0);
    int nextIndex = 1;
    bool any = false;
    for (const ZAMLNodePtr& child : node.children()) {
        pushZamlNodeValue(*child);
        const bool isNil = lua_isnil(state(), -1);
        if (!topLevel && isNil) {
            lua_pop(state(), 1);
            continue;
        }
        any = any || !isNil;
        // Unique children become named fields, a later one replacing an earlier one with the same
        // tag; the others are numbered from 1.
        if (child->isUnique() && (!topLevel || !child->tag().empty()))
            lua_setfield(state(), -2, child->tag().c_str());
        else
            lua_rawseti(state(), -2, nextIndex++);
    }
    // A nested node with nothing to show becomes nil, which its own parent then drops in turn.
    // Swapping the table for nil keeps the push at exactly one value.
    if (!topLevel && !any) {
        lua_pop(state(), 1);
        lua_pushnil(state());
    }
}

void pushZamlNodeValue(const ZAMLNode& node)
{
    // Every nesting level keeps its table on the Lua stack, so room is requested at each one. If
    // there is none, this node reads as nil and the rest of the tree still converts.
    if (!lua_checkstack(state(), 4)) {
        lua_pushnil(state());
        return;
    }
    const std::string& value = node.value();
    // The text decides the Lua type, so "007" arrives as the number 7. A node with a value never
    // shows its children.
    if (!value.empty()) {
        if (value == "true")
            lua_pushboolean(state(), 1);
        else if (value == "false")
            lua_pushboolean(state(), 0);
        else if (isIntegerText(value))
            pushIntegerText(value);
        else if (isNumberText(value))
            lua_pushnumber(state(), std::atof(value.c_str()));
        else
            lua_pushlstring(state(), value.data(), value.size());
    } else if (node.hasChildren()) {
        pushZamlChildren(node, false);
    } else {
        lua_pushnil(state());
    }
}

// Deeper tables than this are refused rather than risking the native stack.
constexpr int maxZamlDepth = 200;

// The index must be absolute, since the traversal key is pushed before the table is used again.
// Path holds just the tables between the root and this one.
bool tableToZaml(int index, const ZAMLNodePtr& node, std::unordered_set<const void*>& path, int depth)
{
    // The root has depth 0, so 201 nested levels pass and the next one is refused.
    if (depth > maxZamlDepth || !lua_checkstack(state(), 6))
        return false;
    const void* table = lua_topointer(state(), index);
    // A table that contains itself (directly or further down) has no tree form.
    if (!path.insert(table).second)
        return false;
    lua_pushnil(state());
    while (lua_next(state(), index)) {
        std::string tag;
        const int keyType = lua_type(state(), -2);
        if (keyType == LUA_TSTRING || keyType == LUA_TNUMBER) {
            // Reading a number key as text would change it in place and break lua_next, so a copy
            // is converted. Index 1 thus becomes the tag "1" and pushes back as a string key.
            lua_pushvalue(state(), -2);
            tag = std::string(textOf(-1));
            lua_pop(state(), 1);
        }
        if (lua_istable(state(), -1)) {
            const ZAMLNodePtr child = ZAMLNode::create(tag, true);
            if (!tableToZaml(absIndex(-1), child, path, depth + 1)) {
                // Drops this level's key and value, so each level that fails hands the stack back
                // as it got it.
                lua_pop(state(), 2);
                return false;
            }
            if (tag.empty())
                child->setUnique(false);
            node->addChild(child);
        } else {
            // Values without a text form, such as functions, give an empty text, and that child
            // later reads back as nil.
            std::string text;
            if (lua_isboolean(state(), -1))
                text = lua_toboolean(state(), -1) ? "true" : "false";
            else
                text = std::string(textOf(-1));
            const ZAMLNodePtr child = ZAMLNode::create(tag, !tag.empty());
            child->setValue(std::move(text));
            node->addChild(child);
        }
        // Removes the value but leaves the key, which lua_next needs to find the next pair.
        lua_pop(state(), 1);
    }
    // Leaving the path lets the same table appear again under another key, where it becomes a
    // second subtree; only real cycles are refused.
    path.erase(table);
    return true;
}

} // namespace

int luavalue_push(const std::shared_ptr<ZAMLNode>& node)
{
    if (!node) {
        lua_pushnil(state());
        return 1;
    }
    // Only the children are pushed; a value set on the root node itself does not reach Lua.
    pushZamlChildren(*node, true);
    return 1;
}

bool luavalue_cast(int index, std::shared_ptr<ZAMLNode>& out)
{
    index = absIndex(index);
    // Set before any check, so after a failed cast out still holds a new node, possibly with some
    // of the children already added.
    out = ZAMLNode::create({}, true);
    if (!lua_istable(state(), index))
        return false;
    std::unordered_set<const void*> path;
    return tableToZaml(index, out, path, 0);
}
