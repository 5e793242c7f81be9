#include "zaml/ZAMLDocument.h"

#include <algorithm>
#include <istream>
#include <memory>
#include <sstream>
#include <typeinfo>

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
    // A text already in memory (the resource manager hands files over that
    // way) is parsed where it lies, from the read position on.
    if (auto* buffer = in.rdbuf(); typeid(*buffer) == typeid(std::stringbuf)) {
        const std::string_view whole = static_cast<std::stringbuf*>(buffer)->view();
        const std::streamoff pos = buffer->pubseekoff(0, std::ios::cur, std::ios::in);
        const size_t start = pos < 0 ? whole.size() : std::min(static_cast<size_t>(pos), whole.size());
        buffer->pubseekoff(0, std::ios::end, std::ios::in);
        in.setstate(std::ios::eofbit);
        ZAMLParser(doc, whole.substr(start)).parse();
        return doc;
    }
    // Otherwise read straight into an uninitialised buffer, sized by what
    // the stream says it holds and grown when it holds more.
    size_t capacity = static_cast<size_t>(std::max<std::streamsize>(in.rdbuf()->in_avail(), 0)) + 1;
    std::unique_ptr<char[]> text(new char[capacity]);
    size_t size = 0;
    std::streamsize got = 0;
    while ((got = in.rdbuf()->sgetn(text.get() + size, static_cast<std::streamsize>(capacity - size))) > 0) {
        size += static_cast<size_t>(got);
        if (size == capacity) {
            std::unique_ptr<char[]> grown(new char[capacity * 2]);
            std::copy_n(text.get(), size, grown.get());
            text = std::move(grown);
            capacity *= 2;
        }
    }
    in.setstate(std::ios::eofbit);
    ZAMLParser(doc, std::string_view(text.get(), size)).parse();
    return doc;
}

std::string ZAMLDocument::emit() const { return ZAMLEmitter::emitDocument(*this); }
