// A strict XML 1.0 reader (expat) set up for documents from outside: well-formedness enforced,
// entities of the internal DTD subset resolved, nothing external ever fetched, entity expansion
// bounded. Element names arrive as written, prefix included; namespaces are not resolved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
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
    // complete fails. Returns false once the document has failed; later calls do nothing. What a
    // handler throws reaches the caller here, the document failed.
    bool Parse(std::string_view data, bool last);
    // The same without a copy: room for size bytes inside the parser (null once it has failed),
    // to be filled and then parsed with ParseBuffer, n <= size.
    char* Buffer(size_t size);
    bool ParseBuffer(size_t n, bool last);
    bool Failed() const { return failed_; }

    // Fails the document for the reason given (CP932), at the place being read; the parser stops
    // at once. For handlers that find the document well-formed but not what they read.
    void Fail(std::string reason);
    // Why the document failed (CP932): the reason given to Fail, or what the parser found wrong,
    // after the place: "12 行目 5 列目: ...". Empty while it has not failed.
    std::string Error() const;
    // The place being read, as in Error(): lines and columns count from 1.
    std::string Place() const;
    // The byte of the document (counted in what was fed) where the event being handled begins;
    // cheaper than Place(), for a handler that must be able to say later where a value was.
    int64_t Offset() const;

    // Fails the document once the character data handed to the handler passes bytes in all, so
    // that entities cannot make a small document into a large one.
    void LimitText(uint64_t bytes) { textLimit_ = bytes; }

    // How much to feed next, for a caller that reads the document in pieces of usual bytes:
    // while a token is unfinished, the parser reads it again from its start with every piece, so
    // the piece grows with it and a long token costs time in proportion to its length.
    size_t PieceSize(size_t usual) const;

private:
    void Failing();
    // An exception a handler threw: expat's C frames must not be unwound, so it stops the parser
    // and is thrown again once expat has returned.
    void Caught();
    void Rethrow();

    void* parser_;
    Handler& handler_;
    bool failed_ = false;
    std::string reason_;
    std::string place_;
    std::exception_ptr caught_;
    uint64_t text_ = 0;
    uint64_t textLimit_ = UINT64_MAX;
    int64_t fed_ = 0;

    friend struct TStrictXmlCallbacks;
};

// Parses a whole document; false when it is not well-formed or breaks the limits above. error,
// when given, receives TStrictXmlParser::Error().
bool ParseStrictXml(std::string_view data, TStrictXmlParser::Handler& handler,
                    const char* encoding = nullptr, std::string* error = nullptr);
