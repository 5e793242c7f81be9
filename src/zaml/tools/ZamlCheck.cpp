// zaml-check FILE: reads a markup file from the native file system and prints
// its tree, one node per line with its source, or the error line. The exit
// status is 0 for a good file, 1 for bad markup, 2 when the file cannot be read.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "zaml/ZAMLDocument.h"
#include "zaml/ZAMLException.h"

namespace {

// Values are shown on one line: line feeds, tabs and carriage returns as
// \n, \t and \r.
std::string shown(const std::string& text)
{
    std::string result;
    for (char c : text) {
        if (c == '\n')
            result += "\\n";
        else if (c == '\t')
            result += "\\t";
        else if (c == '\r')
            result += "\\r";
        else
            result += c;
    }
    return result;
}

void printNode(const ZAMLNode& node, int depth, std::string& out)
{
    for (int i = 0; i < node.size(); ++i) {
        const ZAMLNodePtr child = node.atIndex(i);
        out.append(static_cast<size_t>(depth) * 2, ' ');
        out += child->tag().empty() ? std::string("-") : "'" + child->tag() + "'";
        if (child->isNull())
            out += " null";
        else if (!child->value().empty())
            out += " = '" + shown(child->value()) + "'";
        if (child->isUnique())
            out += " (unique)";
        out += "  [" + child->source() + "]\n";
        printNode(*child, depth + 1, out);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: zaml-check FILE\n";
        return 2;
    }
    const std::string fileName = argv[1];
    std::ifstream in(fileName, std::ios::binary);
    if (!in) {
        std::cerr << "zaml-check: cannot open '" << fileName << "'\n";
        return 2;
    }
    try {
        const ZAMLDocumentPtr doc = ZAMLDocument::parse(in, fileName);
        std::string out;
        printNode(*doc, 0, out);
        std::cout << out;
        return 0;
    } catch (const ZAMLException& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
