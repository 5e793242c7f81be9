#include "zaml/ZAMLParser.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

#include "zaml/ZAMLDocument.h"
#include "zaml/ZAMLException.h"
#include "zaml/ZAMLNodeArena.h"
#include "zaml/ZAMLSpace.h"

namespace {

// Parents with fewer children than this are scanned; larger ones get a
// sibling index.
constexpr size_t IndexThreshold = 16;

std::string_view trimLeft(std::string_view text)
{
    size_t begin = 0;
    while (begin < text.size() && isZamlSpace(text[begin]))
        ++begin;
    return text.substr(begin);
}

std::string_view trimRight(std::string_view text)
{
    size_t end = text.size();
    while (end > 0 && isZamlSpace(text[end - 1]))
        --end;
    return text.substr(0, end);
}

std::string_view trim(std::string_view text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isZamlSpace(text[begin]))
        ++begin;
    while (end > begin && isZamlSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

} // namespace

ZAMLParser::ZAMLParser(const ZAMLDocumentPtr& doc, std::string_view text)
    : m_doc(doc), m_arena(ZAMLNodeArena::create()), m_text(text)
{
    // Every node of the file shares the document's source name through the arena.
    m_arena->setSourceName(std::make_shared<const std::string>(doc->source()));
    m_levels.push_back(Level{ doc.get(), nullptr });
}

ZAMLParser::~ZAMLParser() = default;

void ZAMLParser::ArenaRelease::operator()(ZAMLNodeArena* arena) const noexcept { arena->releaseCreator(); }

void ZAMLParser::parse()
{
    // The line during which the text ran out is the last one handled; a text
    // that ends with a line feed thus ends with an empty line.
    do
        parseNextLine(getNextLine());
    while (!m_atEnd);

    for (const auto& [node, index] : m_indexes) {
        if (index->hasHoles) {
            auto& children = index->node->m_children;
            children.erase(std::remove(children.begin(), children.end(), nullptr), children.end());
        }
    }
    m_indexes.clear();
}

std::string_view ZAMLParser::getNextLine()
{
    if (m_currentLine < INT_MAX)
        ++m_currentLine;
    const size_t end = m_text.find('\n', m_pos);
    std::string_view line;
    if (end == std::string_view::npos) {
        line = m_text.substr(m_pos);
        m_pos = m_text.size();
        m_atEnd = true;
    } else {
        line = m_text.substr(m_pos, end - m_pos);
        m_pos = end + 1;
    }
    return line;
}

int ZAMLParser::getLineDepth(std::string_view line, bool multiline, size_t& content)
{
    // Deeply nested lines start with many blanks: eight are checked at once,
    // and the first byte that is not a blank is found from the difference.
    size_t blanks = 0;
    constexpr uint64_t eightBlanks = 0x2020202020202020ull;
    bool counted = false;
    while (blanks + 8 <= line.size()) {
        uint64_t chunk;
        std::memcpy(&chunk, line.data() + blanks, 8);
        const uint64_t diff = chunk ^ eightBlanks;
        if (diff == 0) {
            blanks += 8;
            continue;
        }
        if constexpr (std::endian::native == std::endian::little) {
            blanks += static_cast<size_t>(std::countr_zero(diff)) / 8;
            counted = true;
        }
        break;
    }
    if (!counted) {
        while (blanks < line.size() && line[blanks] == ' ')
            ++blanks;
    }
    content = blanks;
    while (content < line.size() && isZamlSpace(line[content]))
        ++content;
    if (content == line.size())
        return 0;

    const int depth = static_cast<int>(std::min<size_t>(blanks / 2, INT_MAX / 2));
    // Lines inside a literal block keep tabs and odd indentation.
    if (!multiline || depth <= m_currentDepth) {
        if (line[blanks] == '\t')
            fail("indentation with tabs are not allowed");
        if (blanks % 2 != 0)
            fail("must indent every 2 spaces");
    }
    return depth;
}

void ZAMLParser::parseNextLine(std::string_view rawLine)
{
    size_t content = 0;
    const int depth = getLineDepth(rawLine, false, content);
    size_t end = rawLine.size();
    while (end > content && isZamlSpace(rawLine[end - 1]))
        --end;
    const std::string_view line = rawLine.substr(content, end - content);
    if (line.empty() || line.front() == '#' || (line.front() == '/' && line.size() > 1 && line[1] == '/'))
        return;

    if (depth == m_currentDepth + 1) {
        // An indented line with no node before it has nothing to belong to.
        if (!m_previousNode)
            fail("invalid indentation depth, are you indenting correctly?");
        SiblingIndex* index = nullptr;
        if (!m_indexes.empty()) {
            if (const auto it = m_indexes.find(m_previousNode); it != m_indexes.end())
                index = it->second.get();
        }
        m_levels.push_back(Level{ m_previousNode, index });
    } else if (depth < m_currentDepth) {
        m_levels.resize(m_levels.size() - static_cast<size_t>(m_currentDepth - depth));
    } else if (depth != m_currentDepth)
        fail("invalid indentation depth, are you indenting correctly?");
    m_currentDepth = depth;

    parseLine(line);
}

void ZAMLParser::parseLine(std::string_view line)
{
    const int nodeLine = m_currentLine;

    std::string_view tag;
    std::string_view value;
    const size_t colon = line.find(':');
    const bool unique = colon != std::string_view::npos;
    // The line has no blanks at either end, so each piece needs trimming
    // only on the side that faces the marker.
    if (line.front() == '-')
        value = trimLeft(line.substr(1));
    else if (!unique)
        tag = line;
    else {
        tag = trimRight(line.substr(0, colon));
        value = trimLeft(line.substr(colon + 1));
    }

    std::string blockText;
    if (value == "|" || value == "|-" || value == "|+") {
        blockText = readBlock(value);
        value = blockText;
    }

    ZAMLNodePtr node = ZAMLNode::createIn(*m_arena, tag, unique);
    node->m_arenaSourceName = &m_arena->sourceName();
    node->m_sourceLine = nodeLine;

    if (value == "~")
        node->m_null = true;
    else if (value.size() >= 2 && value.front() == '[' && value.back() == ']') {
        const std::string_view items = value.substr(1, value.size() - 2);
        if (!items.empty())
            node->m_children.reserve(static_cast<size_t>(std::count(items.begin(), items.end(), ',')) + 1);
        size_t start = 0;
        while (!items.empty()) {
            const size_t comma = items.find(',', start);
            ZAMLNodePtr item = ZAMLNode::createIn(*m_arena);
            item->m_value = std::string(trim(items.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
            // Items carry their list's place, so that their errors name it.
            item->m_arenaSourceName = &m_arena->sourceName();
            item->m_sourceLine = nodeLine;
            node->m_children.push_back(std::move(item));
            if (comma == std::string_view::npos)
                break;
            start = comma + 1;
        }
    } else if (!blockText.empty())
        node->m_value = std::move(blockText);
    else
        node->m_value = std::string(value);

    ZAMLNode* made = node.get();
    addChild(m_levels.back(), std::move(node));
    m_previousNode = made;
}

std::string ZAMLParser::readBlock(std::string_view marker)
{
    // The block's lines are gathered first, so that its text is made in one
    // allocation of the right size.
    m_blockLines.clear();
    size_t size = 0;
    const size_t cut = static_cast<size_t>(m_currentDepth + 1) * 2;
    while (!m_atEnd) {
        const size_t lineStart = m_pos;
        const std::string_view line = getNextLine();
        size_t content = 0;
        const int depth = getLineDepth(line, true, content);
        if (depth > m_currentDepth)
            m_blockLines.push_back(line.substr(cut));
        else if (content == line.size())
            m_blockLines.emplace_back();
        else {
            // A line at the tag's depth or shallower ends the block and is
            // read again as the next line.
            m_pos = lineStart;
            m_atEnd = false;
            --m_currentLine;
            break;
        }
        size += m_blockLines.back().size() + 1;
    }

    size_t count = m_blockLines.size();
    const bool keep = marker == "|+";
    if (!keep) {
        // Trailing line feeds go: first the empty lines at the end, then the
        // line feed of the last line that has text.
        while (count > 0 && m_blockLines[count - 1].empty())
            --count;
    }
    std::string text;
    text.reserve(size + 1);
    for (size_t i = 0; i < count; ++i) {
        text.append(m_blockLines[i]);
        text += '\n';
    }
    if (!keep) {
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        if (marker == "|")
            text += '\n';
    }
    return text;
}

void ZAMLParser::addChild(Level& parent, ZAMLNodePtr child)
{
    ZAMLNode& node = *parent.node;
    ZAMLNodeList& children = node.m_children;
    // Most parents that get one child get a few more: a widget or a style
    // usually has a handful of properties.
    if (children.capacity() == 0)
        children.reserve(8);
    if (child->m_tag.empty()) {
        children.push_back(std::move(child));
        return;
    }

    if (!parent.index) {
        if (children.size() < IndexThreshold) {
            const size_t found = node.findReplaced(*child);
            if (found == children.size()) {
                children.push_back(std::move(child));
                return;
            }
            replaceChildAt(node, found, std::move(child));
            node.removeOtherNamesakes(found);
            return;
        }

        auto index = std::make_unique<SiblingIndex>();
        index->node = parent.node->shared_from_this();
        for (size_t i = 0; i < children.size(); ++i) {
            if (children[i]->m_tag.empty())
                continue;
            const auto [it, inserted] = index->slots.try_emplace(children[i]->m_tag);
            if (inserted)
                it->second.first = i;
            else
                it->second.others.push_back(i);
        }
        parent.index = index.get();
        m_indexes[parent.node] = std::move(index);
    }

    SiblingIndex& index = *parent.index;
    const auto [it, inserted] = index.slots.try_emplace(child->m_tag);
    Slot& slot = it->second;
    if (inserted) {
        slot.first = children.size();
        children.push_back(std::move(child));
        return;
    }
    // With namesakes side by side none of them is unique.
    const bool existingUnique = slot.others.empty() && children[slot.first]->m_unique;
    if (!child->m_unique && !existingUnique) {
        slot.others.push_back(children.size());
        children.push_back(std::move(child));
        return;
    }
    replaceChildAt(node, slot.first, std::move(child));
    for (const size_t other : slot.others)
        children[other] = nullptr;
    index.hasHoles = index.hasHoles || !slot.others.empty();
    slot.others.clear();
}

void ZAMLParser::replaceChildAt(ZAMLNode& parent, size_t index, ZAMLNodePtr child)
{
    const ZAMLNodePtr existing = parent.m_children[index];
    child->m_unique = true;
    if (existing->hasChildren() && child->hasChildren()) {
        // The merge of the two: the old node's value, flags and children
        // followed by the new node's children, with the new node's tag and
        // source. Nothing outside the parser holds the old node, so its
        // children move over instead of being cloned.
        ZAMLNodeList added = std::move(child->m_children);
        child->m_children = std::move(existing->m_children);
        child->m_value = std::move(existing->m_value);
        child->m_unique = existing->m_unique;
        child->m_null = existing->m_null;

        Level merged{ child.get(), nullptr };
        if (const auto it = m_indexes.find(existing.get()); it != m_indexes.end()) {
            std::unique_ptr<SiblingIndex> moved = std::move(it->second);
            m_indexes.erase(it);
            moved->node = child;
            merged.index = moved.get();
            m_indexes[child.get()] = std::move(moved);
        }
        for (const auto& grandChild : added)
            addChild(merged, grandChild);
    }
    parent.m_children[index] = std::move(child);
}

void ZAMLParser::fail(std::string_view error) const { throw ZAMLException(*m_doc, error, m_currentLine); }
