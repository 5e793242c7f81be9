#include "zaml/ZAMLDocument.h"

#include <istream>
#include <iterator>

#include "zaml/ZAMLEmitter.h"
#include "zaml/ZAMLException.h"
#include "zaml/ZAMLParser.h"

namespace {

struct ZAMLDocumentMaker : ZAMLDocument
{
};

} // namespace

ZAMLDocumentPtr ZAMLDocument::create() { return std::make_shared<ZAMLDocumentMaker>(); }

ZAMLDocumentPtr ZAMLDocument::parse(std::istream& in, const std::string& source)
{
    ZAMLDocumentPtr doc = create();
    doc->setSource(source);
    if (!in.good())
        throw ZAMLException(*doc, "cannot read from input stream");
    const std::string text{ std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    ZAMLParser(doc, text).parse();
    return doc;
}

std::string ZAMLDocument::emit() const { return ZAMLEmitter::emitDocument(*this); }
