/*
 * Lets other headers name nodes and documents through shared pointers without their definitions.
 */
#pragma once

#include <memory>
#include <vector>

class ZAMLNode;
class ZAMLDocument;
class ZAMLParser;
class ZAMLEmitter;

using ZAMLNodePtr = std::shared_ptr<ZAMLNode>;
using ZAMLDocumentPtr = std::shared_ptr<ZAMLDocument>;
using ZAMLNodeList = std::vector<ZAMLNodePtr>;
