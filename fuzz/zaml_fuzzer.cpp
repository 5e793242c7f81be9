// Any bytes given to the markup parser give a tree or a ZAMLException. A tree
// then goes through every typed cast, clone and merge, and is written and read
// back: the second tree must have the same shape, and the same values
// wherever the value can be written exactly. The same bytes read from a file
// stream (as zaml-check reads them) give the same tree or the same error.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "TemporaryFolder.h"
#include "stdext/Color.h"
#include "stdext/Point.h"
#include "stdext/Size.h"
#include "zaml/ZAMLDocument.h"
#include "zaml/ZAMLEmitter.h"
#include "zaml/ZAMLException.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& first, const std::string& second)
{
    std::fprintf(stderr, "%s\n--- first:\n%s\n--- second:\n%s\n", what, first.c_str(), second.c_str());
    std::abort();
}

template<typename T>
void tryCast(const ZAMLNode& node)
{
    try {
        (void)node.value<T>();
    } catch (const ZAMLException&) {
    }
}

void castEverything(const ZAMLNode& node)
{
    for (int i = 0; i < node.size(); ++i) {
        const ZAMLNode& child = *node.atIndex(i);
        (void)child.value<std::string>();
        tryCast<int>(child);
        tryCast<bool>(child);
        tryCast<double>(child);
        tryCast<float>(child);
        tryCast<Size>(child);
        tryCast<Point>(child);
        tryCast<PointF>(child);
        try {
            tryCast<Color>(child);
        } catch (const std::runtime_error&) {
            // A bad hexadecimal pair: the colour reader's own error.
        }
        try {
            (void)child.valueAt<int>("a", 0);
        } catch (const ZAMLException&) {
        }
        castEverything(child);
    }
}

void compareRead(const ZAMLNode& first, const ZAMLNode& second, const std::string& text, const std::string& emitted)
{
    if (first.size() != second.size())
        fail("child count differs after writing and reading", text, emitted);
    for (int i = 0; i < first.size(); ++i) {
        const ZAMLNode& a = *first.atIndex(i);
        const ZAMLNode& b = *second.atIndex(i);
        if (a.tag() != b.tag() || a.isNull() != b.isNull() || (!a.tag().empty() && a.isUnique() != b.isUnique()))
            fail("node differs after writing and reading", text, emitted);
        const std::string value = a.isNull() ? std::string() : a.value<std::string>();
        if (!a.isNull() && ZAMLEmitter::canWriteExactly(value, a.size() > 0) && value != b.value<std::string>())
            fail("value differs after writing and reading", text, emitted);
        compareRead(a, b, text, emitted);
    }
}

// Tags, values, kinds and sources of two trees read from the same bytes.
void compareSame(const ZAMLNode& first, const ZAMLNode& second, const std::string& text)
{
    if (first.size() != second.size() || first.tag() != second.tag() || first.isNull() != second.isNull() ||
        first.isUnique() != second.isUnique() || first.source() != second.source() ||
        (!first.isNull() && first.value() != second.value()))
        fail("a file stream gives another tree than a string stream", text, first.tag() + " / " + second.tag());
    for (int i = 0; i < first.size(); ++i)
        compareSame(*first.atIndex(i), *second.atIndex(i), text);
}

// Parses the bytes from a file, through the stream reader that does not see
// the text in memory; the error message when they do not parse.
ZAMLDocumentPtr parseFromFile(const std::string& text, std::string& error)
{
    static const std::filesystem::path file = fuzzing::temporaryFolder() / "input.zaml";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(text.data(), std::streamsize(text.size()));
    }
    std::ifstream in(file, std::ios::binary);
    try {
        return ZAMLDocument::parse(in, "fuzz.zaml");
    } catch (const ZAMLException& e) {
        error = e.what();
        return nullptr;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    std::string fileError;
    const ZAMLDocumentPtr fromFile = parseFromFile(text, fileError);
    ZAMLDocumentPtr doc;
    try {
        doc = ZAMLDocument::parse(in, "fuzz.zaml");
    } catch (const ZAMLException& e) {
        if (fromFile || fileError != e.what())
            fail("a file stream reads what a string stream refuses", text, fileError);
        return 0;
    }
    if (!fromFile)
        fail("a file stream refuses what a string stream reads", text, fileError);
    compareSame(*doc, *fromFile, text);

    castEverything(*doc);

    const std::string emitted = doc->emit();
    std::istringstream again(emitted);
    ZAMLDocumentPtr reread;
    try {
        reread = ZAMLDocument::parse(again, "fuzz.zaml");
    } catch (const ZAMLException& e) {
        fail(e.what(), text, emitted);
    }
    compareRead(*doc, *reread, text, emitted);

    // A clone of a document is a plain node: written as one at depth 0.
    const ZAMLNodePtr copy = doc->clone();
    if (ZAMLEmitter::emitDocument(*copy) != emitted)
        fail("clone writes differently", text, ZAMLEmitter::emitDocument(*copy));
    copy->merge(*reread);
    (void)copy->emit();
    return 0;
}
