#pragma once

#include <string>

#include "zaml/ZAMLNode.h"

namespace zamltest {

// One line per node: indentation, the tag ("-" for an untagged node), "!"
// when unique, then " ~" for a null value or " =" and the value, then " @"
// and the line number of its source. Line feeds, tabs and carriage returns
// in values are shown as \n, \t and \r.
//
// The "read back" form compares what a reader sees after writing and
// reading again: the value with quotes and escapes resolved, the unique flag
// of tagged nodes only (it means nothing for a list item), and no source.
enum class DumpMode { Raw, ReadBack };

inline void appendShown(const std::string& text, std::string& out)
{
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
}

inline void dumpNode(const ZAMLNode& node, int depth, DumpMode mode, std::string& out)
{
    for (int i = 0; i < node.size(); ++i) {
        const ZAMLNodePtr child = node.atIndex(i);
        out.append(static_cast<size_t>(depth) * 2, ' ');
        out += child->tag().empty() ? "-" : child->tag();
        if (child->isUnique() && (mode == DumpMode::Raw || !child->tag().empty()))
            out += "!";
        if (child->isNull())
            out += " ~";
        else {
            const std::string value = mode == DumpMode::Raw ? child->value() : child->value<std::string>();
            if (!value.empty()) {
                out += " =";
                appendShown(value, out);
            }
        }
        if (mode == DumpMode::Raw) {
            const size_t colon = child->source().rfind(':');
            out += " @";
            out += colon == std::string::npos ? child->source() : child->source().substr(colon + 1);
        }
        out += "\n";
        dumpNode(*child, depth + 1, mode, out);
    }
}

inline std::string dumpTree(const ZAMLNode& root, DumpMode mode = DumpMode::Raw)
{
    std::string out;
    dumpNode(root, 0, mode, out);
    return out;
}

} // namespace zamltest
