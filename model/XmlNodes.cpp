/*
 * Turns the events of a strict XML parse into a tree held in one vector, and answers lookups by
 * name over it. Load resets the vector to the document node and TreeBuilder appends the rest in
 * document order. A TXmlElement is just a document pointer and an index, so elements taken before
 * another Load must not be used after it. Lookups follow the sibling links for direct children, or
 * NextInSubtree for everything below.
 */
#include "model/XmlNodes.h"

#include "model/StrictXml.h"

namespace {

// Name() returns a reference, so the answer for no element must outlive the call.
const std::string EmptyName;

} // namespace

const std::string& TXmlElement::Name() const {
    return *this ? doc_->nodes_[static_cast<size_t>(index_)].name : EmptyName;
}

TXmlElement TXmlElement::Child(std::string_view name) const {
    if (!*this)
        return TXmlElement();
    const auto& nodes = doc_->nodes_;
    for (int c = nodes[static_cast<size_t>(index_)].firstChild; c >= 0;
         c = nodes[static_cast<size_t>(c)].next)
        if (nodes[static_cast<size_t>(c)].name == name)
            return TXmlElement(doc_, c);
    return TXmlElement();
}

std::vector<TXmlElement> TXmlElement::Children(std::string_view name) const {
    std::vector<TXmlElement> out;
    if (!*this)
        return out;
    const auto& nodes = doc_->nodes_;
    for (int c = nodes[static_cast<size_t>(index_)].firstChild; c >= 0;
         c = nodes[static_cast<size_t>(c)].next)
        if (nodes[static_cast<size_t>(c)].name == name)
            out.emplace_back(doc_, c);
    return out;
}

// Walks in document order without a stack: first child, else next sibling, else the next sibling
// of the nearest ancestor that has one. For A holding B and D, with C inside B, it goes A, B, C,
// D, then -1. node must be root or lie below it.
int TXmlDocument::NextInSubtree(int node, int root) const {
    const Node* n = &nodes_[static_cast<size_t>(node)];
    if (n->firstChild >= 0)
        return n->firstChild;
    // Tested before next is followed, so the walk does not leave through root's own siblings.
    while (node != root) {
        if (n->next >= 0)
            return n->next;
        node = n->parent;
        n = &nodes_[static_cast<size_t>(node)];
    }
    return -1;
}

TXmlElement TXmlElement::FindDescendant(std::string_view name) const {
    if (!*this)
        return TXmlElement();
    std::string_view parentName;
    // Splits at the first slash: "image/url" looks for url directly inside image.
    const size_t slash = name.find('/');
    const bool path = slash != std::string_view::npos;
    if (path) {
        parentName = name.substr(0, slash);
        name = name.substr(slash + 1);
    }
    // Character data nodes have empty names, so an empty name would match them.
    if (name.empty())
        return TXmlElement();
    const auto& nodes = doc_->nodes_;
    for (int n = doc_->NextInSubtree(index_, index_); n >= 0; n = doc_->NextInSubtree(n, index_)) {
        const auto& node = nodes[static_cast<size_t>(n)];
        if (node.name != name)
            continue;
        if (!path)
            return TXmlElement(doc_, n);
        // This element does not count as the parent: asked of an image element, "image/url" skips
        // its own direct url.
        if (node.parent != index_ && nodes[static_cast<size_t>(node.parent)].name == parentName)
            return TXmlElement(doc_, n);
    }
    return TXmlElement();
}

std::string TXmlElement::TextContent() const {
    std::string out;
    if (!*this)
        return out;
    const auto& nodes = doc_->nodes_;
    // The empty name marks character data. <a>x<b>y</b>z</a> gives "xyz".
    for (int n = doc_->NextInSubtree(index_, index_); n >= 0; n = doc_->NextInSubtree(n, index_))
        if (nodes[static_cast<size_t>(n)].name.empty())
            out += nodes[static_cast<size_t>(n)].text;
    return out;
}

namespace {

// current_ is the innermost open element, at first node 0, so the vector must already hold the
// document node when parsing begins.
class TreeBuilder : public TStrictXmlParser::Handler {
public:
    explicit TreeBuilder(std::vector<TXmlDocument::Node>& nodes) : nodes_(nodes) {}
    void StartElement(const char* name) override {
        const int index = Append();
        nodes_[static_cast<size_t>(index)].name = name;
        current_ = index;
    }
    void EndElement() override { current_ = nodes_[static_cast<size_t>(current_)].parent; }
    void Text(std::string_view utf8) override {
        // Pieces of one run of character data join into one node.
        const int last = nodes_[static_cast<size_t>(current_)].lastChild;
        // Only a text node that is still the last child is extended; after a child element a new
        // one starts, which keeps the order of text and elements.
        if (last >= 0 && nodes_[static_cast<size_t>(last)].name.empty()) {
            nodes_[static_cast<size_t>(last)].text.append(utf8);
            return;
        }
        nodes_[static_cast<size_t>(Append())].text.assign(utf8);
    }

private:
    int Append() {
        const int index = static_cast<int>(nodes_.size());
        auto& node = nodes_.emplace_back();
        node.parent = current_;
        // Looked up only after emplace_back, which may move the whole array and would leave an
        // earlier reference dangling. Indexes survive the move.
        auto& parent = nodes_[static_cast<size_t>(current_)];
        // lastChild lets a node be linked without walking its siblings, however many there are.
        if (parent.lastChild >= 0)
            nodes_[static_cast<size_t>(parent.lastChild)].next = index;
        else
            parent.firstChild = index;
        parent.lastChild = index;
        return index;
    }

    std::vector<TXmlDocument::Node>& nodes_;
    int current_ = 0;
};

} // namespace

bool TXmlDocument::Load(std::string_view data, const char* encoding) {
    nodes_.assign(1, Node());
    TreeBuilder builder(nodes_);
    if (ParseStrictXml(data, builder, encoding))
        return true;
    // A parse that fails midway has already added nodes; dropping them makes Root() return none.
    nodes_.assign(1, Node());
    return false;
}

bool TXmlDocument::Load(std::string_view data, ParseFunction parse) {
    nodes_.assign(1, Node());
    TreeBuilder builder(nodes_);
    if (parse(data, builder, nullptr))
        return true;
    nodes_.assign(1, Node());
    return false;
}

TXmlElement TXmlDocument::Root() const {
    // Before the first Load there is not even a document node, hence the test for empty. Text at
    // the top level is passed over by its empty name.
    for (int c = nodes_.empty() ? -1 : nodes_[0].firstChild; c >= 0;
         c = nodes_[static_cast<size_t>(c)].next)
        if (!nodes_[static_cast<size_t>(c)].name.empty())
            return TXmlElement(this, c);
    return TXmlElement();
}
