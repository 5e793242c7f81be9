#include <sstream>
#include <vector>

#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "lua/CheckedBuild.h"
#include "lua/LuaInterface.h"
#include "lua/luavaluecasts.h"
#include "stdext/exception.h"
#include "stdext/format.h"
#include "stdext/string.h"
#include "ui/UIManager.h"
#include "zaml/ZAMLDocument.h"
#include "zaml/ZAMLException.h"
#include "zaml/ZAMLNode.h"
#include "zaml/ZAMLNodeArena.h"

namespace {

constexpr const char* MultipleMainWidgets = "cannot have multiple main widgets in zaui files";
// A style that holds a widget of its own style would nest without end.
constexpr int MaxWidgetDepth = 600;

bool isStyleDeclaration(const ZAMLNodePtr& node) { return node->tag().find('<') != std::string::npos; }

// The file name up to its first dot: the stem that variant names attach to.
std::string variantBase(const std::string& file) { return file.substr(0, file.find('.')); }

// The path of a variant file (file.desktop, file.linux) of a layout file.
std::string variantPath(const std::string& file, const std::string& name)
{
    return g_resources.guessFilePath(variantBase(file) + "." + name, "zaui");
}

// Whether reading the variant file could succeed, asked the way reading
// resolves it, so that the usual absence costs no failed read and exception.
bool variantExists(const std::string& file, const std::string& name)
{
    return g_resources.fileExists(g_resources.resolvePath(variantPath(file, name)));
}

// The children a style or a widget node passes on to a new style without a
// copy: all but the keys a widget evaluates in place ("!" keys). Nothing
// else changes a style's children in place (restyling replaces them), so the
// widgets' styles, the style library and the parsed files share the rest,
// and a child widget's subtree is only read to build that widget. A
// function object, so the test is made in line rather than called.
struct PassesUnchanged
{
    bool operator()(const ZAMLNode& node) const { return node.tag().empty() || node.tag().front() != '!'; }
};

// A library style (its node and what was found of its keys as it was
// stored) with a style or widget node's children merged over it, the
// children that pass unchanged shared rather than copied; made in the arena
// when there is one.
ZAMLNodePtr derivedStyle(const ZAMLNode& base, const ZAMLNode::SharedList& baseKeys, const ZAMLNode& node,
                         ZAMLNodeArena* arena = nullptr)
{
    ZAMLNodePtr derived = ZAMLNode::mergedSharing(base, node, PassesUnchanged(), arena, &baseKeys);
    if constexpr (checked::enabled) {
        // The general form: a copy of the base with the node merged over it.
        const ZAMLNodePtr plain = base.clone();
        plain->merge(node);
        const auto keysText = [](const ZAMLNode& style) {
            std::string text;
            for (const ZAMLNodePtr& key : style.children())
                text += key->emit() + "\n";
            return text;
        };
        ZANTOR_CHECK(derived->tag() == plain->tag() && derived->source() == plain->source() &&
                         keysText(*derived) == keysText(*plain),
                     "a style derived with its keys shared is the copy merged with the node");
    }
    return derived;
}

// The arena for the widget styles of one load, made for the load and held by
// it: a layout file makes a style per widget, and taking them from slabs
// rather than one heap block each is much cheaper. The slabs go when the last
// of those styles does; the first is small, as many loads (a string of a
// widget or two) make few. A load within a load (a script loading a file
// from a call-out) has its own, and the outer one's comes back after it.
class StyleArena
{
public:
    explicit StyleArena(ZAMLNodeArena*& slot) : m_slot(slot), m_outer(slot), m_arena(ZAMLNodeArena::create(FirstSlabSize))
    {
        m_slot = m_arena;
    }
    ~StyleArena()
    {
        m_slot = m_outer;
        m_arena->releaseCreator();
    }
    StyleArena(const StyleArena&) = delete;
    StyleArena& operator=(const StyleArena&) = delete;

private:
    // Room for a few styles.
    static constexpr size_t FirstSlabSize = 1024;

    ZAMLNodeArena*& m_slot;
    ZAMLNodeArena* m_outer;
    ZAMLNodeArena* m_arena;
};

// The value of a style's first "__class" key; raises the markup's error
// when there is none.
std::string classOf(const ZAMLNode& style)
{
    const ZAMLNode* classNode = style.find("__class");
    if (!classNode)
        style.at("__class");
    return classNode->value<std::string>();
}

// Raises a widget's script callback, dropping what it returns.
void raise(const UIWidgetPtr& widget, std::string_view field)
{
    if (const int results = widget->luaCallLuaField(field); results > 0)
        g_luaInterface.pop(results);
}

} // namespace

void UIManager::storeStyle(const std::string& name, ZAMLNodePtr style)
{
    std::string lower = name;
    stdext::tolower(lower);
    LibraryStyle stored;
    stored.node = std::move(style);
    stored.keys = stored.node->sharedList(PassesUnchanged());
    if (const ZAMLNode* classNode = stored.node->find("__class")) {
        stored.hasClass = true;
        stored.widgetClass = classNode->value<std::string>();
    }
    m_styles[name] = stored;
    m_styles[lower] = std::move(stored);
}

bool UIManager::importStyle(const std::string& file, bool checkDeviceStyles)
{
    const std::string path = g_resources.guessFilePath(file, "zaui");
    try {
        const ZAMLNodePtr doc = ZAMLDocument::parse(path);
        for (const ZAMLNodePtr& node : doc->children())
            importStyleFromZAML(node);
    } catch (const std::exception& e) {
        g_logger.error(stdext::format_string("Failed to import UI styles from '%s': %s", path, e.what()));
        return false;
    }

    // Variants put the device or system name in front: desktop.styles/buttons.
    if (checkDeviceStyles) {
        const std::string base = variantBase(file);
        if (const std::string device = g_platform.getDeviceShortName(); !device.empty())
            importStyle(device + "." + base, false);
        if (const std::string os = g_platform.getOsShortName(); !os.empty())
            importStyle(os + "." + base, false);
    }
    return true;
}

void UIManager::importStyleFromZAML(const ZAMLNodePtr& styleNode)
{
    // Exactly two parts around the "<": one "<" and no other.
    const std::string_view tag = styleNode->tag();
    const size_t separator = tag.find('<');
    if (separator == std::string_view::npos || tag.find('<', separator + 1) != std::string_view::npos)
        throw ZAMLException(styleNode, "not a valid style declaration");
    std::string name(tag.substr(0, separator));
    std::string base(tag.substr(separator + 1));
    stdext::trim(name);
    stdext::trim(base);

    bool unique = false;
    if (!name.empty() && name.front() == '#') {
        name.erase(0, 1);
        styleNode->setTag(name);
        styleNode->writeAt("__unique", true);
        unique = true;
    }

    // A unique style is only replaced by another unique declaration.
    if (const auto it = m_styles.find(name); it != m_styles.end() && it->second.node->valueAt<bool>("__unique", false) && !unique)
        return;

    // The base is read in its slot: nothing changes the library before the
    // new style is stored.
    const LibraryStyle* found = findStyle(base);
    if (!found)
        throw stdext::exception("base style '%s', is not defined", base);
    ZAMLNodePtr style = derivedStyle(*found->node, found->keys, *styleNode);
    style->setTag(name);
    storeStyle(name, std::move(style));
}

const UIManager::LibraryStyle* UIManager::findStyle(std::string_view styleName)
{
    // Looked up by the view itself (the map's hash takes any text), so a
    // found style costs no copy of its name.
    const absl::string_view key(styleName.data(), styleName.size());
    if (const auto it = m_styles.find(key); it != m_styles.end())
        return &it->second;
    if (!styleName.starts_with("UI"))
        return nullptr;
    const std::string name(styleName);
    ZAMLNodePtr style = ZAMLNode::create(name);
    style->writeAt("__class", name);
    storeStyle(name, std::move(style));
    return &m_styles.find(key)->second;
}

ZAMLNodePtr UIManager::getStyle(std::string_view styleName)
{
    const LibraryStyle* style = findStyle(styleName);
    return style ? style->node : nullptr;
}

std::string UIManager::getStyleName(std::string_view styleName)
{
    const ZAMLNodePtr style = getStyle(styleName);
    return style ? style->tag() : std::string();
}

std::string UIManager::getStyleClass(std::string_view styleName)
{
    const ZAMLNodePtr style = getStyle(styleName);
    return style ? style->valueAt<std::string>("__class", {}) : std::string();
}

ZAMLNodePtr UIManager::importLayoutDocument(const ZAMLNodePtr& doc)
{
    ZAMLNodePtr mainNode;
    for (const ZAMLNodePtr& node : doc->children()) {
        if (isStyleDeclaration(node))
            importStyleFromZAML(node);
        else if (mainNode)
            throw stdext::exception(MultipleMainWidgets);
        else
            mainNode = node;
    }
    return mainNode;
}

UIWidgetPtr UIManager::loadUI(const std::string& file, const UIWidgetPtr& parent)
{
    const StyleArena arena(m_styleArena);
    try {
        ZAMLNodePtr mainNode = importLayoutDocument(ZAMLDocument::parse(g_resources.guessFilePath(file, "zaui")));

        // Variants put the device or system name after the stem
        // (game/inventory.desktop); the system's wins over the device's.
        // A missing variant is only worth a line below debug level, which is
        // never written: its failed read is not even tried.
        const Platform::Device device = g_platform.getDevice();
        try {
            if (variantExists(file, g_platform.getDeviceShortName(device.type)))
                if (const ZAMLNodePtr node = loadDeviceUI(file, device.type))
                    mainNode = node;
        } catch (const std::exception& e) {
            g_logger.log(Fw::LogFine, stdext::format_string("no device ui found for '%s', reason: '%s'", file, e.what()));
        }
        try {
            if (variantExists(file, g_platform.getOsShortName(device.os)))
                if (const ZAMLNodePtr node = loadOsUI(file, device.os))
                    mainNode = node;
        } catch (const std::exception& e) {
            g_logger.log(Fw::LogFine, stdext::format_string("no os ui found for '%s', reason: '%s'", file, e.what()));
        }

        if (!mainNode) {
            g_logger.debug(stdext::format_string("failed to load a widget from '%s'", file));
            return nullptr;
        }
        return createWidgetFromZAML(mainNode, parent);
    } catch (const std::exception& e) {
        g_logger.error(stdext::format_string("failed to load UI from '%s': %s", file, e.what()));
        return nullptr;
    }
}

ZAMLNodePtr UIManager::loadVariantUI(const std::string& file, const std::string& name, const char* kind)
{
    const ZAMLNodePtr doc = ZAMLDocument::parse(variantPath(file, name));
    g_logger.info(stdext::format_string("found %s style '%s' for '%s'", kind, name, variantBase(file)));
    return importLayoutDocument(doc);
}

ZAMLNodePtr UIManager::loadDeviceUI(const std::string& file, Platform::DeviceType deviceType)
{
    return loadVariantUI(file, g_platform.getDeviceShortName(deviceType), "device");
}

ZAMLNodePtr UIManager::loadOsUI(const std::string& file, Platform::OperatingSystem os)
{
    return loadVariantUI(file, g_platform.getOsShortName(os), "os");
}

UIWidgetPtr UIManager::loadUIFromString(const std::string& data, const UIWidgetPtr& parent)
{
    const StyleArena arena(m_styleArena);
    try {
        std::istringstream in(data);
        const ZAMLNodePtr doc = ZAMLDocument::parse(in, "(string)");
        UIWidgetPtr widget;
        bool haveMain = false;
        // The main widget is built when it is reached: declarations after it
        // are stored but do not shape it.
        for (const ZAMLNodePtr& node : doc->children()) {
            if (isStyleDeclaration(node)) {
                importStyleFromZAML(node);
            } else {
                if (haveMain)
                    throw stdext::exception(MultipleMainWidgets);
                haveMain = true;
                widget = createWidgetFromZAML(node, parent);
            }
        }
        return widget;
    } catch (const std::exception& e) {
        g_logger.error(stdext::format_string("failed to load UI from string: %s", e.what()));
        return nullptr;
    }
}

UIWidgetPtr UIManager::createWidget(std::string_view styleName, const UIWidgetPtr& parent)
{
    try {
        return createWidgetFromZAML(ZAMLNode::create(std::string(styleName)), parent);
    } catch (const std::exception& e) {
        g_logger.error(stdext::format_string("failed to create widget from style '%s': %s", std::string(styleName), e.what()));
        return nullptr;
    }
}

UIWidgetPtr UIManager::createWidgetFromZAML(const ZAMLNodePtr& widgetNode, const UIWidgetPtr& parent)
{
    if (m_widgetCreationDepth >= MaxWidgetDepth)
        throw stdext::exception("widget tree deeper than %d levels", MaxWidgetDepth);
    struct DepthGuard
    {
        int& depth;
        explicit DepthGuard(int& d) : depth(++d) {}
        ~DepthGuard() { --depth; }
    } guard(m_widgetCreationDepth);

    const LibraryStyle* found = findStyle(widgetNode->tag());
    if (!found)
        throw stdext::exception("'%s' is not a defined style", widgetNode->tag());
    const ZAMLNodePtr style = derivedStyle(*found->node, found->keys, *widgetNode, m_styleArena);

    // A node without a "__class" key of its own (null or not) leaves its
    // style's first one in place: its value was read as the style was stored.
    const std::string widgetClass =
        found->hasClass && !widgetNode->hasTag("__class") ? found->widgetClass : classOf(*style);
    const UIWidgetPtr widget = g_luaInterface.callGlobalField<UIWidgetPtr>(widgetClass, "create");
    if (!widget)
        throw stdext::exception("unable to create widget of type '%s'", widgetClass);
    if (parent)
        parent->addChild(widget);

    try {
        raise(widget, "onCreate");
        widget->setStyleFromNode(style);

        // Child widget nodes (the ones that are not unique, as keys are)
        // become widgets and leave the style, which keeps only the keys.
        // Taken out first: the style's list changes on the way, and a script
        // may drop nodes from it. A child that came from the widget's own
        // node is read in its slot there: that node lives through this call
        // (its caller holds it) and its list never changes, as no script is
        // given a node and nothing else edits the nodes of a parsed file or
        // of the library in place. One that came from the base style is held
        // here, as a script may replace the base in the library.
        std::vector<const ZAMLNodePtr*> childNodes;
        ZAMLNodeList heldNodes;
        size_t ownFrom = 0;
        for (const ZAMLNodePtr& child : style->children()) {
            if (child->isUnique())
                continue;
            // Room for all at the first: most widgets have none, and a list
            // grown child by child would be moved several times. The held
            // list never grows past it, so its slots stay put.
            const auto room = static_cast<size_t>(style->size());
            if (childNodes.empty())
                childNodes.reserve(room);
            const ZAMLNodePtr* slot = widgetNode->findChildSlot(*child, ownFrom);
            if (!slot) {
                if (heldNodes.empty())
                    heldNodes.reserve(room);
                slot = &heldNodes.emplace_back(child);
            }
            childNodes.push_back(slot);
        }
        for (const ZAMLNodePtr* child : childNodes) {
            createWidgetFromZAML(*child, widget);
            style->removeChild(*child);
        }
    } catch (...) {
        // A partly built tree stays with its parent; without one nothing
        // would ever destroy it, and its children's links to it would keep
        // the whole tree alive.
        if (!parent)
            widget->destroy();
        throw;
    }

    raise(widget, "onSetup");
    return widget;
}
