// A settings document read by the config manager, every key read back as a
// value, a list and a node, changed, and saved through the write directory;
// a document that does not parse is kept, never a crash.
#include <exception>
#include <string>
#include <vector>

#include "LoaderFuzzing.h"
#include "runtime/Config.h"
#include "runtime/ConfigManager.h"
#include "zaml/ZAMLDocument.h"
#include "zaml/ZAMLNode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::writeFile("settings.zaml", data, size);
    const ConfigPtr config = g_configs.load("/settings.zaml");
    if (config) {
        // The document's own keys, and a few of the usual ones.
        std::vector<std::string> keys = {"window-size", "volume", "#x", "a b", ""};
        try {
            for (const ZAMLNodePtr& child : ZAMLDocument::parse("/settings.zaml")->children())
                keys.push_back(child->tag());
        } catch (const std::exception&) {
        }
        for (const std::string& key : keys) {
            (void)config->getValue(key);
            (void)config->getList(key);
            (void)config->getNodeSize(key);
            (void)config->exists(key);
            (void)config->getOrCreateNode(key + "-new", config->getNode(key));
        }
        config->setValue("fuzzed", "yes");
        config->setList("fuzzed-list", {"a", "", "c d"});
        (void)config->save();
        g_configs.unload("/settings.zaml");
    }
    return 0;
}
