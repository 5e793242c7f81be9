/*
 * Checks how ZAML documents are loaded from and saved to real files. Tests place files in the
 * temporary "write" folder directly and parse them by their resource path, or save through the
 * manager and look at the bytes on disk. Error texts are compared word for word, since the path
 * and line in them are what leads a user to the mistake.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "support/TempDir.h"
#include "zaml/ZAMLDocument.h"
#include "zaml/ZAMLException.h"
#include "support/ZamlTreeDump.h"

namespace fs = std::filesystem;
using zamltest::dumpTree;
using zamltest::DumpMode;

namespace {

// Files are read and written through the resource manager; the write
// directory is a temporary folder that is also searched.
class ZAMLDocumentFile : public ::testing::Test
{
protected:
    // The manager is one global object, so each init() here is paired with the terminate() in
    // TearDown, which gtest calls even when the assertion below fails.
    void SetUp() override
    {
        g_resources.init(program_invocation_name);
        fs::create_directories(dir / "write");
        ASSERT_TRUE(g_resources.setWriteDir((dir / "write").string()));
    }
    void TearDown() override { g_resources.terminate(); }

    // Destroyed only after TearDown, so the folder still exists while the manager shuts down.
    testsupport::TempDir dir;
};

TEST_F(ZAMLDocumentFile, ParsedFileNamesItsResolvedPathOnEveryNode)
{
    dir.write("write/setup.zaml", "game\n  version: 1098\n  sprite-size: x\n");
    const ZAMLDocumentPtr doc = ZAMLDocument::parse("setup.zaml");
    // The name was given without a slash; the source holds the resolved path. Nodes add their line
    // to it, so "game" ends in :1 and the bad value below is reported at :3.
    EXPECT_EQ(doc->source(), "/setup.zaml");
    const ZAMLNodePtr game = doc->at("game");
    EXPECT_EQ(game->source(), "/setup.zaml:1");
    EXPECT_EQ(game->valueAt<int>("version", 0), 1098);
    try {
        // The default of 32 is for a missing node only; a value that is there but does not convert
        // throws.
        game->valueAt<int>("sprite-size", 32);
        FAIL() << "no error";
    } catch (const ZAMLException& e) {
        EXPECT_STREQ(e.what(), "ZAML error in '/setup.zaml:3': failed to cast node value 'x' to type 'int'");
    }
}

TEST_F(ZAMLDocumentFile, EmptyFileIsRefusedAndBadMarkupNamesItsLine)
{
    dir.write("write/empty.zaml", "");
    dir.write("write/bad.zaml", "a\n   b\n");
    try {
        ZAMLDocument::parse("/empty.zaml");
        ADD_FAILURE() << "no error";
    } catch (const ZAMLException& e) {
        EXPECT_STREQ(e.what(), "ZAML error in '/empty.zaml': cannot read from input stream");
    }
    try {
        ZAMLDocument::parse("/bad.zaml");
        ADD_FAILURE() << "no error";
    } catch (const ZAMLException& e) {
        EXPECT_STREQ(e.what(), "ZAML error in '/bad.zaml' at line 2: must indent every 2 spaces");
    }
    EXPECT_THROW(ZAMLDocument::parse("/missing.zaml"), std::exception);
}

TEST_F(ZAMLDocumentFile, SavedDocumentReadsBackTheSame)
{
    const ZAMLDocumentPtr doc = ZAMLDocument::create();
    const ZAMLNodePtr window = ZAMLNode::create("Window");
    // Text that is easily lost in writing: spaces at both ends, line breaks and a lone tilde.
    window->writeAt("title", std::string("  spaced title "));
    window->writeAt("text", std::string("line one\nline two\n"));
    window->writeIn(std::string("~"));
    doc->addChild(window);
    doc->writeAt("size", 3);

    ASSERT_TRUE(doc->save("saved.zaml"));
    // save() keeps the name as it was given, whereas parse() puts the slash in front.
    EXPECT_EQ(doc->source(), "saved.zaml");
    EXPECT_EQ(testsupport::readFile(dir / "write" / "saved.zaml"), doc->emit());

    const ZAMLDocumentPtr again = ZAMLDocument::parse("/saved.zaml");
    EXPECT_EQ(dumpTree(*again, DumpMode::ReadBack), dumpTree(*doc, DumpMode::ReadBack));
    EXPECT_EQ(again->at("Window")->valueAt<std::string>("title", ""), "  spaced title ");
}

TEST_F(ZAMLDocumentFile, SaveThatCannotWriteReturnsFalse)
{
    const ZAMLDocumentPtr doc = ZAMLDocument::create();
    doc->writeAt("a", 1);
    // Missing folders are not created, and the failure comes back as false rather than as an
    // exception.
    EXPECT_FALSE(doc->save("no-such-folder/x.zaml"));
    EXPECT_FALSE(fs::exists(dir / "write" / "no-such-folder"));
}

TEST_F(ZAMLDocumentFile, TagsThatCannotBeWrittenBackRefuseTheSaveAndKeepTheFile)
{
    const std::string kept = "a: 1\n";
    for (const std::string tag : {"#x", "//x", "-x", "a:b", "x ", " x", "two\nlines"}) {
        // Written afresh for every tag, so one failing case cannot spoil the next.
        dir.write("write/settings.zaml", kept);
        const ZAMLDocumentPtr doc = ZAMLDocument::create();
        // This entry could be written without trouble, so a save that stopped halfway would show
        // as "a: 2" in the file.
        doc->writeAt("a", 2);
        const ZAMLNodePtr window = ZAMLNode::create("window");
        // The bad tag sits one level down, so the check has to cover the children as well as the
        // document's own entries.
        window->writeAt(tag, 1);
        doc->addChild(window);
        testing::internal::CaptureStdout();
        // An EXPECT, not an ASSERT: leaving here would keep the stdout capture open, and gtest
        // allows only one at a time.
        EXPECT_FALSE(doc->save("settings.zaml")) << tag;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("ERROR: ZAMLDocument::save: 'settings.zaml' is not saved: the tag '" + tag + "' cannot"),
                  std::string::npos)
            << out;
        EXPECT_EQ(testsupport::readFile(dir / "write" / "settings.zaml"), kept) << tag;
    }
    // Tags that only hold such characters inside are written as they are.
    for (const std::string tag : {"x#", "a-b", "a/b", "x y", "with.dots"}) {
        // The counterpart: the same characters in harmless places must not be refused, and the tag
        // must still find its value after reading back.
        const ZAMLDocumentPtr doc = ZAMLDocument::create();
        doc->writeAt(tag, 1);
        ASSERT_TRUE(doc->save("fine.zaml")) << tag;
        EXPECT_EQ(ZAMLDocument::parse("/fine.zaml")->valueAt<int>(tag, 0), 1) << tag;
    }
}

} // namespace
