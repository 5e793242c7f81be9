#pragma once

#include <sstream>
#include <string>

#include "zaml/ZAMLDocument.h"

namespace zamltest {

// A document parsed from text, as if read from the file named source.
inline ZAMLDocumentPtr parseText(const std::string& text, const std::string& source = "t.zaml")
{
    std::istringstream in(text);
    return ZAMLDocument::parse(in, source);
}

// A node with a tag and a value.
inline ZAMLNodePtr valued(const std::string& tag, const std::string& value, bool unique = true)
{
    const ZAMLNodePtr node = ZAMLNode::create(tag, unique);
    node->setValue(value);
    return node;
}

} // namespace zamltest
