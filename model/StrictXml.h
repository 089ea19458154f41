// A strict XML 1.0 reader (expat) set up for documents from outside: well-formedness enforced,
// entities of the internal DTD subset resolved, nothing external ever fetched, entity expansion
// bounded. Element names arrive as written, prefix included; namespaces are not resolved.
#pragma once

#include <cstddef>
#include <string_view>

class TStrictXmlParser {
public:
    class Handler {
    public:
        virtual ~Handler() = default;
        virtual void StartElement(const char* name) = 0;
        // The same with the element's attributes (name, value, ..., null), for a handler that
        // needs them.
        virtual void StartElementWithAttributes(const char* name, const char* const* attributes) {
            (void)attributes;
            StartElement(name);
        }
        virtual void EndElement() = 0;
        // Character data, CDATA and resolved references, in UTF-8, in pieces of any size.
        virtual void Text(std::string_view utf8) = 0;
    };

    // encoding: the encoding the bytes are in, whatever their declaration says; null: as declared.
    explicit TStrictXmlParser(Handler& handler, const char* encoding = nullptr);
    ~TStrictXmlParser();
    TStrictXmlParser(const TStrictXmlParser&) = delete;
    TStrictXmlParser& operator=(const TStrictXmlParser&) = delete;

    // Feeds the next piece of the document; last marks its end, where a document that is not
    // complete fails. Returns false once the document has failed; later calls do nothing.
    bool Parse(std::string_view data, bool last);
    // The same without a copy: room for size bytes inside the parser (null once it has failed),
    // to be filled and then parsed with ParseBuffer, n <= size.
    char* Buffer(size_t size);
    bool ParseBuffer(size_t n, bool last);
    bool Failed() const { return failed_; }

private:
    void* parser_;
    Handler& handler_;
    bool failed_ = false;

    friend struct TStrictXmlCallbacks;
};

// Parses a whole document; false when it is not well-formed or breaks the limits above.
bool ParseStrictXml(std::string_view data, TStrictXmlParser::Handler& handler,
                    const char* encoding = nullptr);
