#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lua/LuaObject.h"
#include "zaml/declarations.h"

class Config;
using ConfigPtr = std::shared_ptr<Config>;

// One settings document: a ZAML document with root tag "doc" bound to a
// virtual file. Each key is a unique child of the root holding a value, a
// list (untagged children) or any subtree.
//
// A file that fails to parse is never overwritten by the document held
// instead: a copy of it is kept as "<name>.bak" in the write directory, and
// save() refuses to write until the scripts change the document.
//
// Threads: the Lua thread (scripts), and the main thread at start-up and
// shutdown; no lock.
class Config : public LuaObject
{
public:
    Config();
    ~Config() override = default;

    bool load(const std::string& fileName);
    bool unload();
    bool save();
    // Whether save() would write: false while a file that failed to parse
    // is still unchanged by the scripts.
    bool canSave() const { return !m_fileName.empty() && m_document && !m_keepUnreadableFile; }

    void setValue(const std::string& key, const std::string& value);
    void setList(const std::string& key, const std::vector<std::string>& list);
    std::string getValue(const std::string& key) const;
    std::vector<std::string> getList(const std::string& key) const;
    bool exists(const std::string& key) const;
    void remove(const std::string& key);
    void setNode(const std::string& key, const ZAMLNodePtr& node);
    void mergeNode(const std::string& key, const ZAMLNodePtr& node);
    ZAMLNodePtr getNode(const std::string& key) const;
    int getNodeSize(const std::string& key) const;
    ZAMLNodePtr getOrCreateNode(const std::string& key, const ZAMLNodePtr& defaultNode = nullptr);
    const std::string& getFileName() const { return m_fileName; }
    void clear();

private:
    void changed() { m_keepUnreadableFile = false; }

    std::string m_fileName;
    ZAMLDocumentPtr m_document;
    bool m_keepUnreadableFile = false;
};
