/*
 * Compares the seed files in a fuzz target's folder with the bytes a test has built, after writing
 * those bytes there when the environment asks for it.
 */
#include "support/SeedCorpus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/BundledGenerations.h"
#include "support/TempDir.h"

namespace testsupport {

std::filesystem::path seedCorpus(const std::string& target) { return sourceDir() / "tests" / "fuzz" / "corpus" / target; }

void checkSeedCorpus(const std::filesystem::path& folder, const std::map<std::string, std::string>& seeds)
{
    // Writing replaces files of the same name but removes none, so the old file of a renamed seed
    // fails the count below until it is deleted.
    if (const char* write = std::getenv("ZANTOR_WRITE_FUZZ_SEEDS"); write && std::string(write) == "1") {
        std::filesystem::create_directories(folder);
        for (const auto& [name, bytes] : seeds)
            std::ofstream(folder / name, std::ios::binary) << bytes;
    }
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        found[entry.path().filename().string()] = readFile(entry.path());
    // Equal counts, with each expected name found below, rule out extra files.
    EXPECT_EQ(found.size(), seeds.size());
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(found.count(name));
        EXPECT_EQ(found[name], bytes) << "the builder changed: write the seeds again";
    }
}

const std::vector<GameGeneration>& protocolSeedGenerations() { return fuzzedGenerations(sourceDir() / "data"); }

} // namespace testsupport
