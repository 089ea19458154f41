#include "model/XmlNodes.h"

#include "platform/Cp932Bulk.h"

#include <cstring>

bool NameIs(const char* nodeName, std::string_view name) {
    return !name.empty() && nodeName[0] == name[0] &&
           std::strncmp(nodeName, name.data(), name.size()) == 0 && nodeName[name.size()] == '\0';
}

bool IsElementNamed(const pugi::xml_node& node, std::string_view name) {
    return node.type() == pugi::node_element && NameIs(node.name(), name);
}

// The next node after node in document order within the subtree of root, or null.
pugi::xml_node NextInSubtree(pugi::xml_node node, const pugi::xml_node& root) {
    if (pugi::xml_node child = node.first_child())
        return child;
    while (node != root) {
        if (pugi::xml_node sibling = node.next_sibling())
            return sibling;
        node = node.parent();
    }
    return pugi::xml_node();
}

// The first element below root in document order named name, or with a "parent/child" name, the
// first child element whose parent is named parent (the parent lying below root too).
pugi::xml_node FindDescendant(const pugi::xml_node& root, std::string_view name) {
    std::string_view parentName;
    const size_t slash = name.find('/');
    if (slash != std::string_view::npos) {
        parentName = name.substr(0, slash);
        name = name.substr(slash + 1);
    }
    for (pugi::xml_node n = NextInSubtree(root, root); n; n = NextInSubtree(n, root)) {
        if (!IsElementNamed(n, name))
            continue;
        if (slash == std::string_view::npos)
            return n;
        const pugi::xml_node parent = n.parent();
        if (parent != root && NameIs(parent.name(), parentName))
            return n;
    }
    return pugi::xml_node();
}

bool IsTextNode(const pugi::xml_node& n) {
    return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

// All character data below element in document order, as the DOM's text property gives it, in
// CP932.
std::string TextContent(const pugi::xml_node& element) {
    std::string out;
    if (!element)
        return out;
    const pugi::xml_node first = element.first_child();
    if (!first)
        return out;
    if (IsTextNode(first) && !first.next_sibling()) {
        AppendUtf8AsCp932(out, first.value());
        return out;
    }
    std::string utf8;
    for (pugi::xml_node n = first; n; n = NextInSubtree(n, element))
        if (IsTextNode(n))
            utf8 += n.value();
    AppendUtf8AsCp932(out, utf8);
    return out;
}

