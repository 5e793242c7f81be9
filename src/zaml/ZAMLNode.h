#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "stdext/cast.h"
#include "zaml/declarations.h"

class ZAMLNodeArena;
class ZAMLNodeChildren;

// One node of a markup tree: a tag, a raw text value (quotes and escapes kept
// as read), where it came from ("file:line"), and its children in document
// order. Always held by shared pointers. A unique node replaces its namesakes
// when added to a parent; a null-valued node stands for an explicit "~" and is
// skipped by the lookups by tag and by children().
//
// A tree is used by one thread at a time; nothing in it is locked. Even reads
// write to the nodes: they keep what they work out (tag classes, typed values).
class ZAMLNode : public std::enable_shared_from_this<ZAMLNode>
{
protected:
    // Which tags the children of a node being built have (see tagBit): of
    // all of them, and of the unique ones.
    struct TagBits
    {
        uint64_t all = 0;
        uint64_t unique = 0;
    };

public:
    virtual ~ZAMLNode() = default;

    static ZAMLNodePtr create(std::string tag = {}, bool unique = false);

    const std::string& tag() const { return m_tag; }
    // The value exactly as stored; value<std::string>() resolves quotes and escapes.
    const std::string& value() const { return m_value; }
    // Where the node came from: "file:line" for a node read from a file.
    std::string source() const;
    bool isUnique() const { return m_unique; }
    bool isNull() const { return m_null; }

    void setTag(std::string tag)
    {
        m_tag = std::move(tag);
        forgetTagClass();
    }
    void setValue(std::string value)
    {
        m_value = std::move(value);
        forgetValue();
    }
    void setUnique(bool unique) { m_unique = unique; }
    void setNull(bool null) { m_null = null; }
    void setSource(std::string source);

    // A reader's number for the node's tag, classify(tag), worked out once and
    // kept with the node until its tag changes: a node is often read many
    // times by the same reader (a style's keys are shared by every widget of
    // that style and read on each application). The number kept is the last
    // classifier's; another one's is worked out anew.
    using TagClassifier = uint16_t (*)(std::string_view tag);
    uint16_t tagClass(TagClassifier classify) const
    {
        if (m_tagClassifier != classify) {
            m_tagClass = classify(m_tag);
            m_tagClassifier = classify;
        }
        return m_tagClass;
    }

    // Number of children, null-valued ones included.
    int size() const { return static_cast<int>(m_children.size()); }
    // True when at least one child is not null-valued.
    bool hasChildren() const;
    // The children that are not null-valued, in order, read in place (see
    // ZAMLNodeChildren). The view borrows the node: the caller holds it for
    // as long as the view is read (a document's view holds the document).
    ZAMLNodeChildren children() const;

    // The first non-null child with exactly this tag, or an empty pointer.
    ZAMLNodePtr get(std::string_view tag) const;
    // As get, the child borrowed (valid while it stays in the list), or null.
    const ZAMLNode* find(std::string_view tag) const;
    // Whether any child has exactly this tag, null-valued ones included.
    bool hasTag(std::string_view tag) const
    {
        for (const auto& child : m_children)
            if (child->m_tag.size() == tag.size() && child->m_tag == tag)
                return true;
        return false;
    }
    // As get, but raises ZAMLException when there is none.
    ZAMLNodePtr at(std::string_view tag) const;
    // The child at a position (null-valued children count); raises when out of range.
    ZAMLNodePtr atIndex(int index) const;
    // The slot holding that very node, looked for from position from on (and
    // from moved past it when found), or null: a caller walking another list
    // that holds some of these children in the same order finds each in one
    // pass. The slot is valid while the list stays as it is.
    const ZAMLNodePtr* findChildSlot(const ZAMLNode& child, size_t& from) const
    {
        for (size_t i = from; i < m_children.size(); ++i) {
            if (m_children[i].get() == &child) {
                from = i + 1;
                return &m_children[i];
            }
        }
        return nullptr;
    }

    // Adds a child: a tagged child replaces, in place, the first sibling with
    // its tag when either of the two is unique (merging their children when
    // both have some), and every other sibling with that tag is removed.
    void addChild(const ZAMLNodePtr& child);
    // Removes that very node; nothing when it is not a child.
    void removeChild(const ZAMLNodePtr& child);

    // Becomes a copy of the other node (its children cloned).
    void copy(const ZAMLNode& other);
    // Adds clones of the other's children and takes its tag and source.
    void merge(const ZAMLNode& other);
    // A deep copy.
    ZAMLNodePtr clone() const;

    // As clone and merge, except that the children for which share(child)
    // holds are taken themselves rather than copied, so a subtree that is
    // only read is not copied on its way through. A shared child is still
    // cloned where adding it would change it (a namesake it would replace
    // and merge with). The node then holds the child beside its other parent,
    // and neither may change it.
    // The copy has room for that many more children (a merge to follow).
    template<typename Share>
    ZAMLNodePtr cloneSharing(Share share, size_t room = 0) const
    {
        const ZAMLNodePtr node = cloneShallow();
        node->m_children.reserve(m_children.size() + room);
        TagBits tags;
        node->addCopies(m_children, share, tags);
        return node;
    }
    template<typename Share>
    void mergeSharing(const ZAMLNode& other, Share share)
    {
        if (&other == this) {
            merge(other);
            return;
        }
        // Room once for all (growing as push_back would, should merges repeat).
        if (const size_t needed = m_children.size() + other.m_children.size(); needed > m_children.capacity())
            m_children.reserve(std::max(needed, 2 * m_children.capacity()));
        for (const auto& child : other.m_children)
            addCopy(child, share(*child));
        takeTag(other);
        takeSource(other);
    }
    // What a sharing merge from this node as its base learns of the base's
    // children, worked out once for a base that many merges read: the bits
    // of their tags, and whether each one is shared and appended as it is
    // (none could replace one before it), in which case the merge takes the
    // list whole and reads none of the children, which by then are mostly
    // out of the cache. It holds for the list as it is now and for the same
    // share test: whoever keeps it keeps the base's children unchanged.
    class SharedList
    {
    public:
        SharedList() = default;

    private:
        TagBits m_tags;
        bool m_whole = false;
        friend class ZAMLNode;
    };
    template<typename Share>
    SharedList sharedList(Share share) const
    {
        // The steps addCopies takes for each child from an empty start,
        // where the appending one is the only step that keeps the list.
        SharedList list;
        for (const auto& child : m_children) {
            const uint64_t bit = tagBit(child->m_tag);
            const bool unique = child->m_unique;
            if (!share(*child) || ((unique ? list.m_tags.all : list.m_tags.unique) & bit) != 0)
                return SharedList();
            list.m_tags.all |= bit;
            if (unique)
                list.m_tags.unique |= bit;
        }
        list.m_whole = true;
        return list;
    }

    // base.cloneSharing followed by mergeSharing(over), in one step: the room
    // for both lists made at once, the tag and source taken from over only.
    // Given an arena (used by its creator's thread only), the node is made
    // there, and shares its source name with the others made there. Given
    // what base.sharedList(share) found, the base's list may be taken whole.
    template<typename Share>
    static ZAMLNodePtr mergedSharing(const ZAMLNode& base, const ZAMLNode& over, Share share, ZAMLNodeArena* arena = nullptr,
                                     const SharedList* baseList = nullptr)
    {
        const ZAMLNodePtr node = arena ? createIn(*arena, {}, base.m_unique) : create({}, base.m_unique);
        node->m_value = base.m_value;
        node->m_null = base.m_null;
        node->m_children.reserve(base.m_children.size() + over.m_children.size());
        TagBits tags;
        if (baseList && baseList->m_whole) {
            node->m_children.insert(node->m_children.end(), base.m_children.begin(), base.m_children.end());
            tags = baseList->m_tags;
        } else
            node->addCopies(base.m_children, share, tags);
        node->addCopies(over.m_children, share, tags);
        node->takeTag(over);
        if (arena)
            node->takeSourceIn(over, *arena);
        else
            node->takeSource(over);
        return node;
    }

    // The node written as markup text, the node itself at depth 0.
    virtual std::string emit() const;

    ZAMLNodePtr asZAMLNode() { return shared_from_this(); }

    // The value converted by the markup's strict rules; raises ZAMLException
    // "failed to cast node value '...' to type '...'" when it does not read.
    template<typename T>
    T value() const
    {
        static_assert(!std::is_same_v<T, T>, "ZAMLNode::value has no conversion for this type");
        return T();
    }

    // The value of get(tag) converted to T, or the default when there is no such child.
    template<typename T>
    T valueAt(std::string_view tag, const T& def) const
    {
        if (const ZAMLNode* node = find(tag))
            return node->value<T>();
        return def;
    }

    template<typename T>
    void write(const T& value)
    {
        m_value = stdext::cast<std::string>(value);
        forgetValue();
    }

    // A unique child with this tag holding the value (replacing a namesake).
    template<typename T>
    void writeAt(std::string tag, const T& value)
    {
        const ZAMLNodePtr child = create(std::move(tag), true);
        child->write(value);
        addChild(child);
    }

    // An untagged child (a list item) holding the value.
    template<typename T>
    void writeIn(const T& value)
    {
        const ZAMLNodePtr child = create();
        child->write(value);
        addChild(child);
    }

protected:
    ZAMLNode() = default;
    ZAMLNode(std::string_view tag, bool unique) : m_tag(tag), m_unique(unique) {}

    // As create, with the node's memory taken from the arena (the parser's
    // way to make the many nodes of a file).
    static ZAMLNodePtr createIn(ZAMLNodeArena& arena, std::string_view tag = {}, bool unique = false);

    // The slot of the first non-null child with this tag, or null.
    const ZAMLNodePtr* findSlot(std::string_view tag) const;
    // The first child that a new child with this tag replaces (see addChild),
    // or size() when there is none (always for an untagged child).
    size_t findReplaced(const ZAMLNode& child) const;
    // Removes every child with the tag of the one at keep, except that one.
    void removeOtherNamesakes(size_t keep);
    // Steps of addChild after the sibling to replace has been found: the child
    // becomes unique, is merged with the old node when both have children,
    // and takes the old node's place.
    void replaceChildAt(size_t index, const ZAMLNodePtr& child);
    // A copy of the node without its children.
    ZAMLNodePtr cloneShallow() const;
    // Adds the child itself when shared and adding leaves it unchanged,
    // otherwise a clone of it, by the rules of addChild. byTheRules: the
    // list was made by those rules alone from empty, so a unique child in it
    // has no namesake beside it (nothing renamed or flagged a child since).
    void addCopy(const ZAMLNodePtr& child, bool shared, bool byTheRules = false);
    // addCopy of each child in turn, to a node being built from empty that
    // nothing else changes meanwhile. A child replaces a namesake only when
    // one of the two is unique, so one whose bit is not among those it could
    // replace (any tag for a unique child, a unique one's for another) is
    // appended without the search; either way the list keeps to the rules.
    template<typename Share>
    void addCopies(const ZAMLNodeList& children, Share share, TagBits& tags)
    {
        for (const auto& child : children) {
            const bool shared = share(*child);
            const uint64_t bit = tagBit(child->m_tag);
            const bool unique = child->m_unique;
            if (((unique ? tags.all : tags.unique) & bit) != 0) {
                addCopy(child, shared, true);
                // The slot may now hold a node made unique by the rules.
                tags.unique |= bit;
            } else if (shared)
                m_children.push_back(child);
            else
                m_children.push_back(child->clone());
            tags.all |= bit;
            if (unique)
                tags.unique |= bit;
        }
    }
    // One of 64 bits for a tag (several tags share each); none for no tag,
    // which never replaces a namesake.
    static uint64_t tagBit(std::string_view tag)
    {
        if (tag.empty())
            return 0;
        return uint64_t(1) << ((tag.size() * 7 + uint8_t(tag.front()) * 3 + uint8_t(tag.back())) & 63);
    }
    // The shared source name, wherever it is kept (empty when there is none).
    const std::shared_ptr<const std::string>& sourceName() const;
    // Takes the other node's source name and line.
    void takeSource(const ZAMLNode& other);
    // As takeSource, for a node made in the arena: the name is kept by the
    // arena, which takes the first one it is given, when it is that one.
    void takeSourceIn(const ZAMLNode& other, ZAMLNodeArena& arena);
    // Drops the kept tag class; every change of m_tag calls it or takeTag.
    void forgetTagClass() { m_tagClassifier = nullptr; }
    // The typed reads: the value converted from m_value (starting from
    // start), read from the kept form when the last typed read was of T.
    template<typename T>
    T castValue(T start) const;
    // Drops the kept read; every change of m_value once the node may have
    // been read calls it (the parser fills in nodes nobody has read yet).
    void forgetValue() { m_readType = 0; }
    // Takes the other node's tag with its kept class.
    void takeTag(const ZAMLNode& other)
    {
        m_tag = other.m_tag;
        m_tagClassifier = other.m_tagClassifier;
        m_tagClass = other.m_tagClass;
    }

    ZAMLNodeList m_children;
    std::string m_tag;
    std::string m_value;
    // The source is kept as a name shared by every node of a file and the
    // node's line (-1: the name is the whole source).
    std::shared_ptr<const std::string> m_sourceName;
    // A node made by the parser leaves m_sourceName empty and points here to
    // the name its arena keeps (alive as long as the node is), sparing a
    // reference count per node.
    const std::shared_ptr<const std::string>* m_arenaSourceName = nullptr;
    // The tag's class as the last classifier gave it (see tagClass).
    mutable TagClassifier m_tagClassifier = nullptr;
    // The last typed read of the value (a key shared by the styles of many
    // widgets is read by each of them), kept in its binary form with the
    // number of its type (m_readType, 0 for none).
    alignas(8) mutable unsigned char m_read[24];
    int m_sourceLine = -1;
    mutable uint16_t m_tagClass = 0;
    mutable uint8_t m_readType = 0;
    bool m_unique = false;
    bool m_null = false;

    friend class ZAMLParser;
    friend class ZAMLEmitter;
    friend class ZAMLNodeChildren;
};

// The children of a node that are not null-valued, read in place rather than
// copied out: made for range-for. The walk goes by position and checks the
// list at each step, so a loop that adds or removes children never reads past
// the end; the child it yields is the node's own slot and is valid until the
// list changes. A view borrows its node, which whoever reads it holds (the
// node's owner or an ancestor; each reference it would take is an atomic
// operation, and views are made many times per widget), except where it is
// made holding the node: a document's children, so that those of a document
// just parsed (a temporary) stay readable through the loop.
class ZAMLNodeChildren
{
public:
    struct Sentinel
    {};

    class Iterator
    {
    public:
        using value_type = ZAMLNodePtr;
        using difference_type = std::ptrdiff_t;
        using reference = const ZAMLNodePtr&;

        Iterator(const ZAMLNode* node, size_t index) : m_node(node), m_index(index) { skipNull(); }
        const ZAMLNodePtr& operator*() const { return m_node->m_children[m_index]; }
        const ZAMLNodePtr* operator->() const { return &m_node->m_children[m_index]; }
        Iterator& operator++()
        {
            ++m_index;
            skipNull();
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(Sentinel) const { return m_index >= m_node->m_children.size(); }
        bool operator==(const Iterator& other) const { return m_node == other.m_node && m_index == other.m_index; }

    private:
        void skipNull()
        {
            while (m_index < m_node->m_children.size() && m_node->m_children[m_index]->isNull())
                ++m_index;
        }

        const ZAMLNode* m_node;
        size_t m_index;
    };

    // Borrows the node.
    explicit ZAMLNodeChildren(const ZAMLNode* node) : m_node(node) {}
    // Holds the node through the view's life.
    explicit ZAMLNodeChildren(std::shared_ptr<const ZAMLNode> keep) : m_keep(std::move(keep)), m_node(m_keep.get()) {}

    Iterator begin() const { return Iterator(m_node, 0); }
    Sentinel end() const { return {}; }
    bool empty() const { return begin() == end(); }
    size_t size() const;
    // The first child; raises ZAMLException when there is none.
    ZAMLNodePtr front() const;
    // A copy of the list, for a caller that keeps it.
    operator ZAMLNodeList() const;

private:
    std::shared_ptr<const ZAMLNode> m_keep; // empty when borrowing
    const ZAMLNode* m_node;
};

inline ZAMLNodeChildren ZAMLNode::children() const { return ZAMLNodeChildren(this); }

template<> std::string ZAMLNode::value<std::string>() const;
template<> int ZAMLNode::value<int>() const;
template<> bool ZAMLNode::value<bool>() const;
template<> double ZAMLNode::value<double>() const;
template<> float ZAMLNode::value<float>() const;
template<> TSize<int> ZAMLNode::value<TSize<int>>() const;
template<> TRect<int> ZAMLNode::value<TRect<int>>() const;
template<> TPoint<int> ZAMLNode::value<TPoint<int>>() const;
template<> TPoint<float> ZAMLNode::value<TPoint<float>>() const;
template<> Color ZAMLNode::value<Color>() const;
