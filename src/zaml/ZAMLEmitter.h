#pragma once

#include <string>
#include <string_view>

#include "zaml/declarations.h"

// Writes a tree as markup text, two blanks per level. Values are written so
// that they read back as the same text: a value that would be trimmed, taken
// for a marker ("~", "|", "|-", "|+"), an inline list or a quoted text is
// written between double quotes with its backslashes and line feeds escaped,
// and a value holding line feeds becomes a literal block.
class ZAMLEmitter
{
public:
    // The node's line (unless depth is negative, as for a document) followed
    // by its subtree, children at depth + 1.
    static std::string emitNode(const ZAMLNode& node, int depth);

    // The whole document text: its top-level nodes and a final line feed.
    static std::string emitDocument(const ZAMLNode& document);

    // Whether some way of writing this value reads back as exactly this text.
    // Only a text that needs quotes (leading or trailing blanks, a marker, an
    // inline list, a quoted look) and also holds one of the sequences the
    // reader resolves inside quotes (backslash followed by a double quote, t,
    // n or an apostrophe) cannot be written; a node with children also cannot
    // hold a block, so it needs quotes for line feeds.
    static bool canWriteExactly(std::string_view text, bool hasChildren);

    // Tags are written as they are and cannot be quoted: one that starts like
    // a comment ("#", "//") or a list item ("-"), holds a colon or a line
    // feed, or starts or ends with a blank reads back as something else.
    static bool canWriteTag(std::string_view tag);
    // The first node of the subtree (the node itself excluded) whose tag
    // cannot be written, or null.
    static const ZAMLNode* findUnwritableTag(const ZAMLNode& node);

private:
    static void emitNode(const ZAMLNode& node, int depth, bool lastInDocument, std::string& out);
    static void emitValue(const ZAMLNode& node, int depth, bool lastInDocument, std::string& out);
};
