// Lookups in a parsed XML document by element names as written (no namespaces), shared by
// the store files and the feed reader.
#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>

// True when nodeName equals name.
bool NameIs(const char* nodeName, std::string_view name);
bool IsElementNamed(const pugi::xml_node& node, std::string_view name);
bool IsTextNode(const pugi::xml_node& node);
// The next node after node in document order within the subtree of root, or null. Walks
// without recursion, so a deeply nested document cannot exhaust the stack.
pugi::xml_node NextInSubtree(pugi::xml_node node, const pugi::xml_node& root);
// The first element below root in document order named name, or with a "parent/child" name,
// the first child element whose parent is named parent (the parent lying below root too).
pugi::xml_node FindDescendant(const pugi::xml_node& root, std::string_view name);
// All character data below element in document order, CDATA included, as the DOM's text
// property gives it, in CP932. The empty text for a null node.
std::string TextContent(const pugi::xml_node& element);
