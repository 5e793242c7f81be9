#pragma once

// The base and debug library functions that the engine replaces with forms
// of its own, to learn of what scripts change or reach: the classes' method
// and accessor tables and their metatables (rawset, setmetatable,
// getmetatable, debug.getmetatable, debug.setmetatable), and field tables
// reached without their object (debug.getregistry, debug.getlocal), the
// registry holding the class tables' metatables as well. Each
// keeps its library's results and errors. Also what the engine knows of the
// class chains through those metatables. Lua thread only.

#include <utility>

struct lua_State;

namespace luaengine {

// Replaces the library functions in the state's globals.
void installWatchedLibrary(lua_State* L);
// [-0, +0] Makes the table on top of the stack a class table's metatable:
// its __newindex tells of new keys, and it is known by its address.
void watchClassMetatable(lua_State* L);
// [-0, +0] The entry of the class metatable on top of the stack (whether a
// script was handed it), or null when the table is none.
std::pair<const void* const, bool>* classMetatableEntry(lua_State* L);
// [-0, +0] Whether looking the key (a registry reference) up in the table
// found at slot of the class metatable at mt finds nothing, through a chain
// of class tables whose metatables no script holds: every change to such a
// chain tells classTablesChanged, so the answer holds until that is called.
// False when a value is found or the chain holds anything else (an __index
// function, a table of a script's own, a metatable handed out). Nothing here
// allocates, so no collection step runs finalisers in the middle of it.
bool classChainLacks(lua_State* L, int mt, int slot, int keyRef, int indexKeyRef);
// Forgets the class metatables (the state closes).
void forgetClassMetatables();

} // namespace luaengine
