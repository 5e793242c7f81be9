// Adjusting one thing type from a markup description.

#include "assets/ThingType.h"

#include "zaml/ZAMLNode.h"

void ThingType::unserializeZaml(const ZAMLNodePtr& node)
{
    for (const ZAMLNodePtr& setting : node->children()) {
        const std::string& tag = setting->tag();
        if (tag == "opacity") {
            m_opacity = setting->value<float>();
        } else if (tag == "image") {
            editDetails().customImage = setting->value<std::string>();
        } else if (tag == "full-ground") {
            // The description's sense is the reverse of the flag's: true
            // clears the full-ground bit and false sets it.
            if (setting->value<bool>())
                m_flags &= ~thingAttrToFlag(ThingAttrFullGround);
            else
                m_flags |= thingAttrToFlag(ThingAttrFullGround);
        }
    }
}
