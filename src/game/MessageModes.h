#pragma once

#include <cstdint>

// The server's byte for each of the client's message modes changed from one
// protocol version to the next; one table, rebuilt by the game session when
// the protocol version changes, maps the client's modes (0 to 56) to the
// current server bytes, for the protocol's talk writer and message readers.
// 255 stands for "no such mode" both ways.
//
// Threads: built and read on the Lua thread.

// Fills the table with the modes of the version's band (empty below 740).
void buildMessageModesMap(int protocolVersion);
uint8_t translateMessageModeToServer(uint8_t mode);
uint8_t translateMessageModeFromServer(uint8_t serverMode);
