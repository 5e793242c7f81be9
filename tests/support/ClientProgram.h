#pragma once

#include <filesystem>

namespace testsupport {

// The client program, for the test executables that start it: their target
// defines ZANTOR_CLIENT_PATH (and depends on the client).
inline const std::filesystem::path kClient = ZANTOR_CLIENT_PATH;

} // namespace testsupport
