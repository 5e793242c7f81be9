/*
 * Keeps a tree of keyed nodes in memory, reads it from a file, edits it by key and writes it back.
 * Edits that take effect go through changed(), which lifts the block on saving that a failed parse
 * sets in load(). After unload() there is no document: lookups give empty results, edits do
 * nothing and save() returns false until a load() succeeds.
 */
#include "runtime/Config.h"

#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "stdext/format.h"
#include "zaml/ZAMLDocument.h"
#include "zaml/ZAMLNode.h"

namespace {

ZAMLDocumentPtr emptyDocument()
{
    ZAMLDocumentPtr document = ZAMLDocument::create();
    document->setTag("doc");
    return document;
}

} // namespace

// Starting with an empty document lets the setters work before any load; save() still refuses
// until load() has bound a name.
Config::Config() : m_document(emptyDocument()) {}

bool Config::load(const std::string& fileName)
{
    // Bound first: a file that does not exist yet is created by a later save.
    m_fileName = fileName;
    if(!g_resources.fileExists(fileName))
        return false;

    try {
        // Parsed into a local first, so that a throw leaves the document held before in place.
        ZAMLDocumentPtr document = ZAMLDocument::parse(fileName);
        document->setTag("doc");
        m_document = document;
        m_keepUnreadableFile = false;
        return true;
    } catch(const std::exception& e) {
        g_logger.error(stdext::format_string("Unable to parse configuration file '%s': ", fileName) + e.what());
    }

    // Keep the unreadable file: a copy goes beside it in the write directory,
    // and nothing overwrites it until the scripts store new content.
    m_keepUnreadableFile = true;
    // A try block of its own: an exception while copying is only logged, and load() still returns
    // false.
    try {
        const std::string contents = g_resources.readFileContents(fileName);
        if(!g_resources.writeFileContents(fileName + ".bak", contents))
            g_logger.error(stdext::format_string("Config::load: unable to keep a copy of '%s'", fileName));
    } catch(const std::exception& e) {
        g_logger.error(stdext::format_string("Config::load: unable to keep a copy of '%s': %s", fileName, e.what()));
    }
    return false;
}

// Discards the document without saving it; a second call in a row returns false.
bool Config::unload()
{
    if(m_fileName.empty() || !m_document)
        return false;
    m_document = nullptr;
    m_fileName.clear();
    m_keepUnreadableFile = false;
    return true;
}

bool Config::save()
{
    if(m_fileName.empty() || !m_document)
        return false;
    if(m_keepUnreadableFile) {
        g_logger.warning(stdext::format_string(
            "Config::save: '%s' could not be read and nothing has changed since, the file is kept", m_fileName));
        return false;
    }
    return m_document->save(m_fileName);
}

void Config::setValue(const std::string& key, const std::string& value)
{
    if(!m_document)
        return;
    // An empty value means removal. If the key is absent nothing changes, so a file blocked from
    // saving stays blocked.
    if(value.empty()) {
        remove(key);
        return;
    }
    changed();
    const ZAMLNodePtr child = ZAMLNode::create(key, true);
    child->setValue(value);
    m_document->addChild(child);
}

void Config::setList(const std::string& key, const std::vector<std::string>& list)
{
    if(!m_document)
        return;
    remove(key);
    // Needed besides remove(), which reports a change only when it finds the key: here even an
    // empty list for an absent key counts as one.
    changed();
    if(list.empty())
        return;
    const ZAMLNodePtr child = ZAMLNode::create(key, true);
    for(const auto& item : list)
        child->writeIn(item);
    m_document->addChild(child);
}

std::string Config::getValue(const std::string& key) const
{
    const ZAMLNodePtr child = getNode(key);
    return child ? child->value<std::string>() : std::string();
}

std::vector<std::string> Config::getList(const std::string& key) const
{
    std::vector<std::string> list;
    if(const ZAMLNodePtr child = getNode(key))
        for(const auto& item : child->children())
            list.push_back(item->value<std::string>());
    return list;
}

bool Config::exists(const std::string& key) const { return getNode(key) != nullptr; }

void Config::remove(const std::string& key)
{
    if(!m_document)
        return;
    // The first child with the key, null-valued ones included.
    for(int i = 0; i < m_document->size(); ++i) {
        const ZAMLNodePtr child = m_document->atIndex(i);
        if(child->tag() == key) {
            m_document->removeChild(child);
            changed();
            return;
        }
    }
}

void Config::setNode(const std::string& key, const ZAMLNodePtr& node)
{
    // With a null node only this removal takes effect, so setNode(key, nullptr) deletes the key.
    remove(key);
    mergeNode(key, node);
}

void Config::mergeNode(const std::string& key, const ZAMLNodePtr& node)
{
    if(!m_document || !node)
        return;
    changed();
    // Tag and unique mark go on the clone, leaving those of the caller's node as they were.
    const ZAMLNodePtr clone = node->clone();
    clone->setTag(key);
    clone->setUnique(true);
    m_document->addChild(clone);
}

ZAMLNodePtr Config::getNode(const std::string& key) const { return m_document ? m_document->get(key) : nullptr; }

int Config::getNodeSize(const std::string& key) const
{
    const ZAMLNodePtr child = getNode(key);
    return child ? child->size() : 0;
}

ZAMLNodePtr Config::getOrCreateNode(const std::string& key, const ZAMLNodePtr& defaultNode)
{
    if(const ZAMLNodePtr child = getNode(key))
        return child;
    if(!defaultNode)
        return nullptr;
    remove(key);
    mergeNode(key, defaultNode);
    // mergeNode() has just counted as a change, so the block left by a failed parse no longer
    // stops this save.
    if(!m_fileName.empty())
        save();
    return defaultNode;
}

void Config::clear()
{
    if(!m_document)
        return;
    // Counts as a change even when the document is already empty, so a save may follow.
    changed();
    while(m_document->size() > 0)
        m_document->removeChild(m_document->atIndex(0));
}
