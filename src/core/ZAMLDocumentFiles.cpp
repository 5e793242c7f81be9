#include "zaml/ZAMLDocument.h"

#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "stdext/format.h"
#include "zaml/ZAMLEmitter.h"
#include "zaml/ZAMLException.h"
#include "zaml/ZAMLParser.h"

// The file side of ZAMLDocument: its file-name members read and write through
// the resource manager, so they live here, above the markup layer.

ZAMLDocumentPtr ZAMLDocument::parse(const std::string& fileName)
{
    const std::string source = g_resources.resolvePath(fileName);
    const std::string text = g_resources.readFileContents(source);
    ZAMLDocumentPtr doc = create();
    doc->setSource(source);
    // An empty file gives a stream that is at its end before the first read.
    if (text.empty())
        throw ZAMLException(*doc, "cannot read from input stream");
    ZAMLParser(doc, text).parse();
    return doc;
}

bool ZAMLDocument::save(const std::string& fileName)
{
    // A key that would vanish or change on reload is refused, and the file
    // keeps what it held.
    if (const ZAMLNode* node = ZAMLEmitter::findUnwritableTag(*this)) {
        g_logger.error(stdext::format_string(
            "ZAMLDocument::save: '%s' is not saved: the tag '%s' cannot be written so that it reads back", fileName,
            node->tag()));
        return false;
    }
    setSource(fileName);
    return g_resources.writeFileContents(fileName, emit());
}
