// A small read-only document tree built by the strict reader of StrictXml.h, with lookups by
// element names as written (no namespaces). Nodes live in one array and link by index, so
// neither building, walking nor freeing a deeply nested document recurses.
#pragma once

#include "model/StrictXml.h"

#include <string>
#include <string_view>
#include <vector>

class TXmlDocument;

// An element of a TXmlDocument, or none; valid as long as its document lives.
class TXmlElement {
public:
    TXmlElement() = default;
    TXmlElement(const TXmlDocument* doc, int index) : doc_(doc), index_(index) {}
    explicit operator bool() const { return doc_ != nullptr && index_ >= 0; }
    const std::string& Name() const;
    // The first child element named name, or none.
    TXmlElement Child(std::string_view name) const;
    // Child elements named name, in document order.
    std::vector<TXmlElement> Children(std::string_view name) const;
    // The first element below this one in document order named name, or with a "parent/child"
    // name, the first child element whose parent is named parent (the parent lying below this
    // element too).
    TXmlElement FindDescendant(std::string_view name) const;
    // All character data below this element in document order, CDATA included, in UTF-8.
    // The empty text for no element.
    std::string TextContent() const;

private:
    const TXmlDocument* doc_ = nullptr;
    int index_ = -1;
};

class TXmlDocument {
public:
    // Reads data strictly (see StrictXml.h); false, and an empty document, when it fails.
    // encoding: as for TStrictXmlParser.
    bool Load(std::string_view data, const char* encoding = nullptr);
    // The same through a parse function of that shape, which may decode the data first.
    using ParseFunction = bool (*)(std::string_view, TStrictXmlParser::Handler&, std::string*);
    bool Load(std::string_view data, ParseFunction parse);
    // The root element, or none.
    TXmlElement Root() const;

    // The tree's storage, for its builder and its lookups only.
    struct Node {
        std::string name; // empty for character data
        std::string text; // UTF-8 character data
        int parent = -1;
        int firstChild = -1;
        int lastChild = -1;
        int next = -1;
    };

private:
    friend class TXmlElement;
    int NextInSubtree(int node, int root) const;
    std::vector<Node> nodes_; // nodes_[0] is the document itself
};
