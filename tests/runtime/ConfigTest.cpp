/*
 * Drives Config and ConfigManager against real ZAML files in a temporary write directory, checking
 * both the values read back and the text on disk. A Config is bound to a file name by load,
 * changed through its setters and written by save; the manager adds shared objects per file and a
 * settings object that terminate writes. The resource manager must have its write directory before
 * a test loads or saves, and must outlast the manager's terminate.
 */
#include "runtime/Config.h"
#include "runtime/ConfigManager.h"
#include "core/ResourceManager.h"
#include "support/TempDir.h"
#include "zaml/ZAMLNode.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The settings live in a temporary write directory, which is also searched.
class ConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // program_invocation_name is a glibc extension declared in cerrno, so this fixture depends
        // on a C library that offers it.
        g_resources.init(program_invocation_name);
        fs::create_directories(dir / "write");
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
        // write directory.
        ASSERT_TRUE(g_resources.setWriteDir((dir / "write").string()));
    }
    void TearDown() override
    {
        // Terminating the manager saves the settings, so it has to come before the resource
        // manager goes down. Tests that already called terminate reach this as a second call.
        manager.terminate();
        g_resources.terminate();
    }

    // Reads the disk directly, not through the resource manager. Pass the name without a leading
    // slash: joining an absolute path would discard the directory in front of it.
    std::string fileText(const std::string& name) const { return testsupport::readFile(dir / "write" / name); }

    // Declared before the manager, so it is destroyed after it.
    testsupport::TempDir dir;
    ConfigManager manager;
};

} // namespace

TEST_F(ConfigTest, ValuesAndListsAreStoredUnderTheirKeys)
{
    Config config;
    config.setValue("name", "Knight");
    config.setValue("volume", "80");
    config.setList("servers", { "one", "two" });
    EXPECT_EQ(config.getValue("name"), "Knight");
    EXPECT_EQ(config.getList("servers"), (std::vector<std::string>{ "one", "two" }));
    EXPECT_EQ(config.getNodeSize("servers"), 2);
    EXPECT_TRUE(config.exists("volume"));

    // Replacing a value keeps its place; an empty value or list removes the key.
    config.setValue("name", "Paladin");
    config.setValue("volume", "");
    config.setList("servers", {});
    EXPECT_FALSE(config.exists("volume"));
    EXPECT_FALSE(config.exists("servers"));
    EXPECT_TRUE(config.getList("servers").empty());
    EXPECT_EQ(config.getValue("missing"), "");
    EXPECT_EQ(config.getNodeSize("missing"), 0);
    EXPECT_EQ(config.getNode("missing"), nullptr);

    config.setValue("last", "x");
    config.setValue("name", "Sorcerer");
    // No such file exists, so load returns false, yet the values set above stay and save has a
    // target.
    ASSERT_TRUE(config.load("/settings.zaml") == false); // binds the name
    EXPECT_TRUE(config.save());
    EXPECT_EQ(fileText("settings.zaml"), "name: Sorcerer\nlast: x\n");

    config.clear();
    EXPECT_FALSE(config.exists("name"));
}

TEST_F(ConfigTest, SavedDocumentReadsBackWithListsAndNodes)
{
    {
        // The inner scope destroys this Config, so the second one can only get its values from the
        // file.
        Config config;
        config.load("/game.zaml");
        // YAML strips outer blanks from a plain scalar, so this value survives only if it is
        // written quoted.
        config.setValue("padded", "  two blanks  ");
        config.setList("recent", { "a", "b c" });
        // The node is later found under the key given to setNode, not under the name given here.
        const ZAMLNodePtr window = ZAMLNode::create("ignored");
        window->writeAt("width", 800);
        window->writeAt("height", 600);
        config.setNode("window", window);
        EXPECT_TRUE(config.save());
    }
    EXPECT_NE(fileText("game.zaml").find("recent:\n  - a\n  - b c\n"), std::string::npos) << fileText("game.zaml");

    Config again;
    ASSERT_TRUE(again.load("/game.zaml"));
    EXPECT_EQ(again.getValue("padded"), "  two blanks  ");
    EXPECT_EQ(again.getList("recent"), (std::vector<std::string>{ "a", "b c" }));
    ASSERT_NE(again.getNode("window"), nullptr);
    EXPECT_EQ(again.getNode("window")->valueAt<int>("width", 0), 800);
    EXPECT_EQ(again.getNodeSize("window"), 2);
}

TEST_F(ConfigTest, NullValueDoesNotExistAndDefaultNodeIsSavedAtOnce)
{
    fs::create_directories(dir / "write");
    std::ofstream(dir / "write/nulls.zaml") << "empty: ~\nlist:\n  - x\n  - ~\n  - y\n";
    Config config;
    ASSERT_TRUE(config.load("/nulls.zaml"));
    EXPECT_FALSE(config.exists("empty"));
    // The null entry is skipped in the list of strings but still counted as a child: two values,
    // node size three.
    EXPECT_EQ(config.getList("list"), (std::vector<std::string>{ "x", "y" }));
    EXPECT_EQ(config.getNodeSize("list"), 3);

    const ZAMLNodePtr defaults = ZAMLNode::create();
    defaults->writeAt("enabled", true);
    const ZAMLNodePtr created = config.getOrCreateNode("options", defaults);
    // The default node itself is stored, not a copy, and the file already holds it without a call
    // to save.
    EXPECT_EQ(created, defaults);
    EXPECT_NE(fileText("nulls.zaml").find("options:\n  enabled: true"), std::string::npos) << fileText("nulls.zaml");
    EXPECT_NE(config.getOrCreateNode("options"), nullptr);
    // Without a default, a missing key yields null instead of an empty node.
    EXPECT_EQ(config.getOrCreateNode("absent"), nullptr);
}

TEST_F(ConfigTest, ManagerKeepsOneObjectPerFileAndSavesOnlyTheSettingsAtShutdown)
{
    EXPECT_EQ(manager.load(""), nullptr);
    EXPECT_EQ(manager.loadSettings(""), nullptr);

    const ConfigPtr created = manager.create("/extra.zaml");
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(fs::exists(dir / "write/extra.zaml")); // written at once
    EXPECT_EQ(manager.load("/extra.zaml"), created);
    EXPECT_EQ(manager.get("/extra.zaml"), created);
    created->setValue("unsaved", "lost");

    manager.setSettings(std::make_shared<Config>());
    // The failed load still binds the name, which is how terminate knows where to write the
    // settings.
    EXPECT_EQ(manager.loadSettings("/settings.zaml"), nullptr); // no such file yet
    manager.getSettings()->setValue("kept", "yes");

    const ConfigPtr other = manager.create("/other.zaml");
    EXPECT_TRUE(manager.unload("/other.zaml"));
    EXPECT_EQ(manager.get("/other.zaml"), nullptr);
    EXPECT_FALSE(manager.unload("/other.zaml"));
    // Unloading clears the file name of an object that a caller still holds.
    EXPECT_EQ(other->getFileName(), "");

    manager.terminate();
    EXPECT_EQ(fileText("settings.zaml"), "kept: yes\n");
    EXPECT_EQ(fileText("extra.zaml").find("unsaved"), std::string::npos);
    EXPECT_EQ(manager.get("/extra.zaml"), nullptr);
}

TEST_F(ConfigTest, FileThatFailsToParseIsNeverOverwrittenByTheHeldDocument)
{
    // The indented second key cannot belong to the scalar above it, which makes the text
    // unparsable.
    const std::string broken = "a: 1\n   b: 2\n";
    std::ofstream(dir / "write/settings.zaml") << broken;
    std::ofstream(dir / "write/extra.zaml") << broken;

    manager.setSettings(std::make_shared<Config>());
    EXPECT_EQ(manager.loadSettings("/settings.zaml"), nullptr);
    EXPECT_EQ(fileText("settings.zaml.bak"), broken);
    // After a failed parse save refuses, as the held document does not reflect what is on disk.
    EXPECT_FALSE(manager.getSettings()->save());

    // create keeps the unreadable file too.
    const ConfigPtr extra = manager.create("/extra.zaml");
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(fileText("extra.zaml"), broken);

    manager.terminate();
    EXPECT_EQ(fileText("settings.zaml"), broken);

    // Once the scripts store new content, it is written (the copy stays).
    manager.setSettings(std::make_shared<Config>());
    manager.loadSettings("/settings.zaml");
    // Storing a value lifts that refusal, so terminate now replaces the broken text.
    manager.getSettings()->setValue("fresh", "1");
    manager.terminate();
    EXPECT_EQ(fileText("settings.zaml"), "fresh: 1\n");
    EXPECT_EQ(fileText("settings.zaml.bak"), broken);
}
