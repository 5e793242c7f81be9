#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zaml/declarations.h"

class ZAMLNodeArena;

// The state of one parse of markup text into a document. The text is a
// sequence of lines; a line's depth is its leading blanks divided by two, and
// each line holds a comment, a list item ("- value"), a tag alone, or a tag,
// a colon and a value (a literal block "|", "|-", "|+", a null "~", an inline
// list "[a, b]" or plain text).
class ZAMLParser
{
public:
    ZAMLParser(const ZAMLDocumentPtr& doc, std::string_view text);
    ~ZAMLParser();

    void parse();

private:
    // Where children of a large parent with a given tag sit, so that adding
    // a child does not scan all its siblings. Namesakes after the first are
    // never unique (a unique one would have removed them).
    struct Slot
    {
        size_t first = 0;
        std::vector<size_t> others;
    };
    struct SiblingIndex
    {
        ZAMLNodePtr node;
        std::unordered_map<std::string, Slot> slots;
        bool hasHoles = false; // removed children left as empty pointers until the end
    };
    // Nodes on the way down from the document are held by the tree itself:
    // a node leaves the tree only when a sibling replaces it, and by then
    // the parse has come back up to its parent.
    struct Level
    {
        ZAMLNode* node;
        SiblingIndex* index = nullptr;
    };

    std::string_view getNextLine();
    // The line's depth; content is set to the position of its first
    // character that is not white space (the line's size for a blank line).
    int getLineDepth(std::string_view line, bool multiline, size_t& content);
    void parseNextLine(std::string_view line);
    void parseLine(std::string_view line);
    std::string readBlock(std::string_view marker);
    void addChild(Level& parent, ZAMLNodePtr child);
    void replaceChildAt(ZAMLNode& parent, size_t index, ZAMLNodePtr child);
    [[noreturn]] void fail(std::string_view error) const;

    int m_currentDepth = 0;
    int m_currentLine = 0;
    ZAMLDocumentPtr m_doc;
    // The current parent is the last level; the ones before are its ancestors.
    std::vector<Level> m_levels;
    ZAMLNode* m_previousNode = nullptr; // the last node made, in the tree
    std::unordered_map<const ZAMLNode*, std::unique_ptr<SiblingIndex>> m_indexes;

    // Where the nodes of the parse are made; the parser holds one reference.
    struct ArenaRelease
    {
        void operator()(ZAMLNodeArena* arena) const noexcept;
    };
    std::unique_ptr<ZAMLNodeArena, ArenaRelease> m_arena;
    std::vector<std::string_view> m_blockLines; // kept for its capacity
    std::string_view m_text;
    size_t m_pos = 0;
    bool m_atEnd = false;
};
