#include "zaml/ZAMLDocument.h"

#include <algorithm>
#include <istream>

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
    // Read straight into the text, sized by what the stream says it holds.
    std::string text(static_cast<size_t>(std::max<std::streamsize>(in.rdbuf()->in_avail(), 0)) + 1, '\0');
    size_t size = 0;
    std::streamsize got = 0;
    while ((got = in.rdbuf()->sgetn(text.data() + size, static_cast<std::streamsize>(text.size() - size))) > 0) {
        size += static_cast<size_t>(got);
        if (size == text.size())
            text.resize(size * 2);
    }
    text.resize(size);
    in.setstate(std::ios::eofbit);
    ZAMLParser(doc, text).parse();
    return doc;
}

std::string ZAMLDocument::emit() const { return ZAMLEmitter::emitDocument(*this); }
