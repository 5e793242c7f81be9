#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/GameGenerations.h"

// The seed corpora of the fuzz targets, kept in the source tree and built by
// the tests from the fake server's own writers.
namespace testsupport {

// The corpus folder of a fuzz target (tests/fuzz/corpus/<target>).
std::filesystem::path seedCorpus(const std::string& target);

// Checks that the folder holds exactly the seeds, by name and bytes. With
// ZANTOR_WRITE_FUZZ_SEEDS=1 in the environment the seeds are written there
// first, so that a change of the writers is taken in on purpose.
void checkSeedCorpus(const std::filesystem::path& folder, const std::map<std::string, std::string>& seeds);

// The generations the game protocol's fuzz targets pick from by a seed's
// first byte, the client's table read from the repository's data/.
const std::vector<GameGeneration>& protocolSeedGenerations();

} // namespace testsupport
