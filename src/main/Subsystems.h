#pragma once

// Connects the subsystems that reach each other through narrow hooks (the
// application and the client object running the Lua registrations of the
// bindings, the resource manager and the texture cache reading downloads of
// the HTTP client, the modules naming live reload in the window title). Called once by
// main, on the main thread, before the application is initialised.
void connectSubsystems();
