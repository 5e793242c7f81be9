#include "zaml/ZAMLEmitter.h"

#include "zaml/ZAMLNode.h"
#include "zaml/ZAMLSpace.h"

namespace {

bool isMarkerOrList(std::string_view text)
{
    if (text == "~" || text == "|" || text == "|-" || text == "|+")
        return true;
    return !text.empty() && text.front() == '[' && text.back() == ']';
}

bool looksQuoted(std::string_view text) { return !text.empty() && text.front() == '"' && text.back() == '"'; }

// Written after "tag: " as it stands.
bool fitsPlain(std::string_view text)
{
    if (text.empty())
        return true;
    if (text.find('\n') != std::string_view::npos || isZamlSpace(text.front()) || isZamlSpace(text.back()))
        return false;
    return !isMarkerOrList(text) && !looksQuoted(text);
}

// Written as a literal block: the reader turns lines made only of white space
// into empty ones and interprets the block's text like a line's value.
bool fitsBlock(std::string_view text)
{
    if (text.empty() || text == "~" || isMarkerOrList(text) || looksQuoted(text))
        return false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view piece = text.substr(start, end - start);
        bool blank = true;
        for (char c : piece)
            blank = blank && isZamlSpace(c);
        if (!piece.empty() && blank)
            return false;
        start = end + 1;
    }
    return true;
}

// Inside quotes the reader resolves "\\\\", "\\\"", "\\t", "\\n" and "\\'" in
// separate passes; a backslash already followed by one of '"', 't', 'n' or
// '\'' cannot survive them.
bool fitsQuoted(std::string_view text)
{
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '\\') {
            const char next = text[i + 1];
            if (next == '"' || next == 't' || next == 'n' || next == '\'')
                return false;
        }
    }
    return true;
}

void appendQuoted(std::string_view text, std::string& out)
{
    out += '"';
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    out += '"';
}

void appendBlock(std::string_view text, int depth, bool lastInDocument, std::string& out)
{
    const bool endsWithTwo = text.size() >= 2 && text.substr(text.size() - 2) == "\n\n";
    if (endsWithTwo)
        out += "|+";
    else if (text.back() == '\n')
        out += "|";
    else
        out += "|-";

    // The pieces between line feeds, without the empty one after the last.
    std::string_view rest = text;
    if (!rest.empty() && rest.back() == '\n')
        rest.remove_suffix(1);
    // The document's final line feed gives the reader one more blank line,
    // which a "|+" block keeps: its last (empty) piece is left to it.
    if (endsWithTwo && lastInDocument)
        rest.remove_suffix(1);

    const std::string indent(static_cast<size_t>(depth + 1) * 2, ' ');
    size_t start = 0;
    while (true) {
        const size_t end = rest.find('\n', start);
        const std::string_view piece = rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        out += '\n';
        out += indent;
        out += piece;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
}

} // namespace

bool ZAMLEmitter::canWriteExactly(std::string_view text, bool hasChildren)
{
    if (fitsPlain(text) || fitsQuoted(text))
        return true;
    return !hasChildren && fitsBlock(text);
}

bool ZAMLEmitter::canWriteTag(std::string_view tag)
{
    if (tag.empty())
        return true; // written as a list item
    if (tag.front() == '#' || tag.front() == '-' || tag.substr(0, 2) == "//")
        return false;
    if (tag.find_first_of(":\n") != std::string_view::npos)
        return false;
    return !isZamlSpace(tag.front()) && !isZamlSpace(tag.back());
}

const ZAMLNode* ZAMLEmitter::findUnwritableTag(const ZAMLNode& node)
{
    for (const auto& child : node.m_children) {
        if (!canWriteTag(child->tag()))
            return child.get();
        if (const ZAMLNode* found = findUnwritableTag(*child))
            return found;
    }
    return nullptr;
}

std::string ZAMLEmitter::emitNode(const ZAMLNode& node, int depth)
{
    std::string out;
    emitNode(node, depth, false, out);
    return out;
}

std::string ZAMLEmitter::emitDocument(const ZAMLNode& document)
{
    std::string out;
    emitNode(document, -1, true, out);
    out += '\n';
    return out;
}

void ZAMLEmitter::emitNode(const ZAMLNode& node, int depth, bool lastInDocument, std::string& out)
{
    const ZAMLNodeList& children = node.m_children;
    const size_t childCount = children.size();
    if (depth >= 0) {
        out.append(static_cast<size_t>(depth) * 2, ' ');
        if (!node.tag().empty()) {
            out += node.tag();
            if (!node.value().empty() || node.isUnique() || node.isNull())
                out += ':';
        } else
            out += '-';

        if (node.isNull())
            out += " ~";
        else if (!node.value().empty())
            emitValue(node, depth, lastInDocument && childCount == 0, out);
    }

    for (size_t i = 0; i < childCount; ++i) {
        if (depth >= 0 || i > 0)
            out += '\n';
        emitNode(*children[i], depth + 1, lastInDocument && i + 1 == childCount, out);
    }
}

void ZAMLEmitter::emitValue(const ZAMLNode& node, int depth, bool lastInDocument, std::string& out)
{
    const std::string text = node.value<std::string>();
    if (text.empty())
        return;
    out += ' ';

    const bool multiline = text.find('\n') != std::string::npos;
    // A node with children cannot hold a block: its children's lines would
    // read as the block's text.
    const bool blockAllowed = node.m_children.empty() && fitsBlock(text);
    if (fitsPlain(text))
        out += text;
    else if (multiline && blockAllowed)
        appendBlock(text, depth, lastInDocument, out);
    else if (fitsQuoted(text))
        appendQuoted(text, out);
    else if (blockAllowed)
        appendBlock(text, depth, lastInDocument, out);
    else
        // Nothing reads back as exactly this text; quotes keep the node's
        // place in the tree and lose only the escape sequences.
        appendQuoted(text, out);
}
