#include "zaml/ZAMLNode.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "stdext/format.h"
#include "zaml/ZAMLEmitter.h"
#include "zaml/ZAMLException.h"
#include "zaml/ZAMLNodeArena.h"

namespace {

// make_shared needs a public constructor; the class keeps its own protected.
struct ZAMLNodeMaker : ZAMLNode
{
    ZAMLNodeMaker() = default;
    ZAMLNodeMaker(std::string_view tag, bool unique) : ZAMLNode(tag, unique) {}
};

// Tags mostly differ in length or first letter: those are looked at before
// the comparison call.
bool sameTag(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && (a.empty() || (a.front() == b.front() && a == b));
}

bool hasLiveChild(const ZAMLNodeList& children)
{
    return std::any_of(children.begin(), children.end(), [](const ZAMLNodePtr& c) { return c && !c->isNull(); });
}

// Replaces every two-character sequence 'backslash, escaped' by 'to', left to right.
std::string unescapePass(std::string_view text, char escaped, char to)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == escaped) {
            result += to;
            ++i;
        } else
            result += text[i];
    }
    return result;
}

template<typename T>
[[noreturn]] void throwCastError(const ZAMLNode& node)
{
    throw ZAMLException(node, stdext::format_string("failed to cast node value '%s' to type '%s'", node.value(),
                                                    stdext::cpp_type_name<T>()));
}

// Two runs of one to nine digits split by one blank, the usual form of a
// point or a size, read in line. The general reading gives these same
// numbers for such a text (no sign, nothing out of range) and still reads
// every other form.
bool readDigitPair(std::string_view text, int& first, int& second)
{
    size_t i = 0;
    const auto run = [text, &i](int& out) {
        const size_t start = i;
        int value = 0;
        while (i < text.size() && i - start < 9 && text[i] >= '0' && text[i] <= '9')
            value = value * 10 + (text[i++] - '0');
        out = value;
        return i > start;
    };
    int x = 0;
    int y = 0;
    if (!run(x) || i >= text.size() || text[i] != ' ')
        return false;
    ++i;
    if (!run(y) || i != text.size())
        return false;
    first = x;
    second = y;
    return true;
}

// A typed read of a value's text by the markup's rules.
template<typename T>
bool readValue(std::string_view text, T& out)
{
    if constexpr (std::is_same_v<T, TPoint<int>>) {
        if (readDigitPair(text, out.x, out.y))
            return true;
    } else if constexpr (std::is_same_v<T, TSize<int>>) {
        int width = 0;
        int height = 0;
        if (readDigitPair(text, width, height)) {
            out.resize(width, height);
            return true;
        }
    }
    return stdext::try_cast<T>(text, out);
}

// The number a typed read is kept under (0 is none).
template<typename T>
struct ReadType;
template<> struct ReadType<int> { static constexpr uint8_t id = 1; };
template<> struct ReadType<bool> { static constexpr uint8_t id = 2; };
template<> struct ReadType<double> { static constexpr uint8_t id = 3; };
template<> struct ReadType<float> { static constexpr uint8_t id = 4; };
template<> struct ReadType<TSize<int>> { static constexpr uint8_t id = 5; };
template<> struct ReadType<TRect<int>> { static constexpr uint8_t id = 6; };
template<> struct ReadType<TPoint<int>> { static constexpr uint8_t id = 7; };
template<> struct ReadType<TPoint<float>> { static constexpr uint8_t id = 8; };
template<> struct ReadType<Color> { static constexpr uint8_t id = 9; };

} // namespace

ZAMLNodePtr ZAMLNode::create(std::string tag, bool unique)
{
    auto node = std::make_shared<ZAMLNodeMaker>();
    node->m_tag = std::move(tag);
    node->m_unique = unique;
    return node;
}

ZAMLNodePtr ZAMLNode::createIn(ZAMLNodeArena& arena, std::string_view tag, bool unique)
{
    return std::allocate_shared<ZAMLNodeMaker>(ZAMLNodeArenaAllocator<ZAMLNodeMaker>(&arena), tag, unique);
}

const std::shared_ptr<const std::string>& ZAMLNode::sourceName() const
{
    static const std::shared_ptr<const std::string> none;
    if (m_sourceName)
        return m_sourceName;
    return m_arenaSourceName ? *m_arenaSourceName : none;
}

void ZAMLNode::takeSource(const ZAMLNode& other)
{
    if (&other == this)
        return;
    m_sourceName = other.sourceName();
    m_arenaSourceName = nullptr;
    m_sourceLine = other.m_sourceLine;
}

void ZAMLNode::takeSourceIn(const ZAMLNode& other, ZAMLNodeArena& arena)
{
    // Mostly the other node is one of a parsed file whose name the arena
    // has already taken: only the pointer to it and the line are copied.
    if (!other.m_sourceName && other.m_arenaSourceName && *other.m_arenaSourceName &&
        *other.m_arenaSourceName == arena.sourceName()) {
        m_sourceName.reset();
        m_arenaSourceName = &arena.sourceName();
        m_sourceLine = other.m_sourceLine;
        return;
    }
    const std::shared_ptr<const std::string>& name = other.sourceName();
    // A node pointing to the arena's name sees it change if it is set later:
    // only a real name is ever adopted, and only by an arena without one.
    if (name && !arena.sourceName())
        arena.setSourceName(name);
    if (!name || name != arena.sourceName()) {
        takeSource(other);
        return;
    }
    m_sourceName.reset();
    m_arenaSourceName = &arena.sourceName();
    m_sourceLine = other.m_sourceLine;
}

std::string ZAMLNode::source() const
{
    const std::shared_ptr<const std::string>& name = sourceName();
    if (!name)
        return {};
    if (m_sourceLine < 0)
        return *name;
    return *name + ":" + std::to_string(m_sourceLine);
}

void ZAMLNode::setSource(std::string source)
{
    m_sourceName = source.empty() ? nullptr : std::make_shared<const std::string>(std::move(source));
    m_arenaSourceName = nullptr;
    m_sourceLine = -1;
}

bool ZAMLNode::hasChildren() const { return hasLiveChild(m_children); }

size_t ZAMLNodeChildren::size() const
{
    size_t count = 0;
    for (auto it = begin(); it != end(); ++it)
        ++count;
    return count;
}

ZAMLNodePtr ZAMLNodeChildren::front() const
{
    const Iterator first = begin();
    if (first == end())
        throw ZAMLException(*m_node, "node has no children");
    return *first;
}

ZAMLNodeChildren::operator ZAMLNodeList() const
{
    ZAMLNodeList result;
    result.reserve(m_node->m_children.size());
    for (const ZAMLNodePtr& child : *this)
        result.push_back(child);
    return result;
}

const ZAMLNodePtr* ZAMLNode::findSlot(std::string_view tag) const
{
    for (const auto& child : m_children) {
        if (sameTag(child->m_tag, tag) && !child->m_null)
            return &child;
    }
    return nullptr;
}

const ZAMLNode* ZAMLNode::find(std::string_view tag) const
{
    const ZAMLNodePtr* slot = findSlot(tag);
    return slot ? slot->get() : nullptr;
}

ZAMLNodePtr ZAMLNode::get(std::string_view tag) const
{
    const ZAMLNodePtr* slot = findSlot(tag);
    return slot ? *slot : nullptr;
}

ZAMLNodePtr ZAMLNode::at(std::string_view tag) const
{
    if (ZAMLNodePtr child = get(tag))
        return child;
    throw ZAMLException(*this, stdext::format_string("child node with tag '%s' not found", tag));
}

ZAMLNodePtr ZAMLNode::atIndex(int index) const
{
    if (index < 0 || index >= size())
        throw ZAMLException(*this, stdext::format_string("child node with index '%d' not found", index));
    return m_children[static_cast<size_t>(index)];
}

void ZAMLNode::addChild(const ZAMLNodePtr& child)
{
    if (!child)
        return;
    const size_t found = findReplaced(*child);
    if (found == m_children.size()) {
        m_children.push_back(child);
        return;
    }
    replaceChildAt(found, child);
    removeOtherNamesakes(found);
}

size_t ZAMLNode::findReplaced(const ZAMLNode& child) const
{
    // Untagged children (list items) never replace one another.
    if (child.m_tag.empty())
        return m_children.size();
    for (size_t i = 0; i < m_children.size(); ++i) {
        const ZAMLNode& existing = *m_children[i];
        if ((existing.m_unique || child.m_unique) && sameTag(existing.m_tag, child.m_tag))
            return i;
    }
    return m_children.size();
}

void ZAMLNode::removeOtherNamesakes(size_t keep)
{
    // Every other namesake goes, whatever its flags.
    const std::string& tag = m_children[keep]->m_tag;
    size_t out = 0;
    for (size_t i = 0; i < m_children.size(); ++i) {
        if (i != keep && sameTag(m_children[i]->m_tag, tag))
            continue;
        if (out != i)
            m_children[out] = std::move(m_children[i]);
        ++out;
    }
    m_children.resize(out);
}

void ZAMLNode::replaceChildAt(size_t index, const ZAMLNodePtr& child)
{
    const ZAMLNodePtr existing = m_children[index];
    child->m_unique = true;
    if (existing != child && hasLiveChild(existing->m_children) && hasLiveChild(child->m_children)) {
        // The merged node keeps the old node's value and flags, takes the new
        // node's tag and source, and holds the old children followed by the
        // new ones, added by these same rules.
        ZAMLNodePtr merged = existing->clone();
        merged->merge(*child);
        child->m_tag = std::move(merged->m_tag);
        child->forgetTagClass();
        child->m_value = std::move(merged->m_value);
        child->forgetValue();
        child->m_unique = merged->m_unique;
        child->m_null = merged->m_null;
        child->takeSource(*merged);
        // The merged children are fresh clones nobody else holds: they are
        // moved over rather than cloned once more.
        child->m_children.clear();
        for (const auto& grandChild : merged->m_children)
            child->addChild(grandChild);
    }
    m_children[index] = child;
}

void ZAMLNode::removeChild(const ZAMLNodePtr& child)
{
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it != m_children.end())
        m_children.erase(it);
}

void ZAMLNode::copy(const ZAMLNode& other)
{
    if (&other == this)
        return;
    takeTag(other);
    m_value = other.m_value;
    forgetValue();
    m_unique = other.m_unique;
    m_null = other.m_null;
    takeSource(other);
    // Cloned first: the other node may be one of our own descendants.
    ZAMLNodeList clones;
    clones.reserve(other.m_children.size());
    for (const auto& child : other.m_children)
        clones.push_back(child->clone());
    m_children.clear();
    for (const auto& clone : clones)
        addChild(clone);
}

void ZAMLNode::merge(const ZAMLNode& other)
{
    ZAMLNodeList clones;
    clones.reserve(other.m_children.size());
    for (const auto& child : other.m_children)
        clones.push_back(child->clone());
    for (const auto& clone : clones)
        addChild(clone);
    takeTag(other);
    takeSource(other);
}

ZAMLNodePtr ZAMLNode::cloneShallow() const
{
    const ZAMLNodePtr node = create({}, m_unique);
    node->takeTag(*this);
    node->m_value = m_value;
    node->m_null = m_null;
    node->takeSource(*this);
    return node;
}

ZAMLNodePtr ZAMLNode::clone() const
{
    return cloneSharing([](const ZAMLNode&) { return false; });
}

void ZAMLNode::addCopy(const ZAMLNodePtr& child, bool shared, bool byTheRules)
{
    if (shared) {
        // Taking a namesake's place makes the child unique and merges it
        // with the namesake when both have children: only then would adding
        // change it.
        const size_t found = findReplaced(*child);
        if (found == m_children.size()) {
            m_children.push_back(child);
            return;
        }
        const ZAMLNode& existing = *m_children[found];
        if (child->m_unique && !(hasLiveChild(existing.m_children) && hasLiveChild(child->m_children))) {
            // Read before the slot lets the old node go.
            const bool alone = byTheRules && existing.m_unique;
            m_children[found] = child;
            if (!alone)
                removeOtherNamesakes(found);
            return;
        }
    }
    addChild(child->clone());
}

std::string ZAMLNode::emit() const { return ZAMLEmitter::emitNode(*this, 0); }

template<>
std::string ZAMLNode::value<std::string>() const
{
    if (m_value.empty() || m_value.front() != '"' || m_value.back() != '"')
        return m_value;
    // A lone double quote is both the first and the last character.
    const std::string_view quoted = m_value.size() < 2 ? std::string_view() : std::string_view(m_value).substr(1, m_value.size() - 2);
    // One pass per sequence, in this order: backslash, backslash, n therefore
    // ends as a line feed.
    std::string text = unescapePass(quoted, '\\', '\\');
    text = unescapePass(text, '"', '"');
    text = unescapePass(text, 't', '\t');
    text = unescapePass(text, 'n', '\n');
    return unescapePass(text, '\'', '\'');
}

template<typename T>
T ZAMLNode::castValue(T start) const
{
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(m_read) && alignof(T) <= 8);
    T result = start;
    if (m_readType == ReadType<T>::id) {
        std::memcpy(&result, m_read, sizeof(T));
        return result;
    }
    if (!readValue<T>(m_value, result))
        throwCastError<T>(*this);
    std::memcpy(m_read, &result, sizeof(T));
    m_readType = ReadType<T>::id;
    return result;
}

template<> int ZAMLNode::value<int>() const { return castValue<int>({}); }
template<> bool ZAMLNode::value<bool>() const { return castValue<bool>({}); }
template<> double ZAMLNode::value<double>() const { return castValue<double>({}); }
template<> float ZAMLNode::value<float>() const { return castValue<float>({}); }
template<> TSize<int> ZAMLNode::value<TSize<int>>() const { return castValue<TSize<int>>({}); }
// Starts from the empty rect; the text is x, y, width and height.
template<> TRect<int> ZAMLNode::value<TRect<int>>() const { return castValue<TRect<int>>({}); }
template<> TPoint<int> ZAMLNode::value<TPoint<int>>() const { return castValue<TPoint<int>>({}); }
template<> TPoint<float> ZAMLNode::value<TPoint<float>>() const { return castValue<TPoint<float>>({}); }
// Colours that cannot be read leave white, the cast's starting value.
template<> Color ZAMLNode::value<Color>() const { return castValue<Color>(Color::white); }
