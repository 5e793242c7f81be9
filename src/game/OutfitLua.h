#pragma once

#include "game/Outfit.h"

// The scripts' table form of an outfit, found by argument lookup from the
// binder's templates and the script events. The game features decide which
// keys exist: "addons" (player addons), "mount" (mounts), "familiar"
// (familiars), and "wings", "effects", "auras" and "shaders" (wings, auras,
// effects and shaders); "type", "auxType" and the four colours always. The
// category is never part of the table.

// Only a table fits. Each key the features allow is read as an integer
// (missing: 0; "shaders" as text, empty when not a string); keys they do not
// allow leave their fields as they were. A colour index that changes takes
// its palette colour.
bool luavalue_cast(int index, Outfit& out);
// A new table with the keys the features allow.
int luavalue_push(const Outfit& outfit);
