#include "model/StrictXml.h"

#include <climits>
#include <expat.h>
#include <stdexcept>

struct TStrictXmlCallbacks {
    static TStrictXmlParser& Self(void* userData) {
        return *static_cast<TStrictXmlParser*>(userData);
    }

    static void XMLCALL Start(void* userData, const XML_Char* name, const XML_Char** attributes) {
        Self(userData).handler_.StartElementWithAttributes(name, attributes);
    }
    static void XMLCALL End(void* userData, const XML_Char*) {
        Self(userData).handler_.EndElement();
    }
    static void XMLCALL Characters(void* userData, const XML_Char* s, int len) {
        Self(userData).handler_.Text(std::string_view(s, static_cast<size_t>(len)));
    }
    // An entity the document uses but does not declare in its own DTD (a document with an
    // external subset makes expat skip it instead of failing): its text would be lost, so the
    // document counts as malformed.
    static void XMLCALL Skipped(void* userData, const XML_Char*, int) {
        TStrictXmlParser& self = Self(userData);
        self.failed_ = true;
        XML_StopParser(static_cast<XML_Parser>(self.parser_), XML_FALSE);
    }
    // External entities are never fetched: a document that needs one cannot be read.
    static int XMLCALL External(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*,
                                const XML_Char*) {
        return XML_STATUS_ERROR;
    }
};

TStrictXmlParser::TStrictXmlParser(Handler& handler, const char* encoding) : handler_(handler) {
    XML_Parser p = XML_ParserCreate(encoding);
    if (!p)
        throw std::bad_alloc();
    parser_ = p;
    XML_SetUserData(p, this);
    XML_SetElementHandler(p, TStrictXmlCallbacks::Start, TStrictXmlCallbacks::End);
    XML_SetCharacterDataHandler(p, TStrictXmlCallbacks::Characters);
    XML_SetSkippedEntityHandler(p, TStrictXmlCallbacks::Skipped);
    XML_SetExternalEntityRefHandler(p, TStrictXmlCallbacks::External);
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    // Expat's own guard against entity bombs (on by default since 2.4) stays as it is: it fails a
    // document whose expansion outgrows its input a hundredfold once past a few megabytes.
}

TStrictXmlParser::~TStrictXmlParser() {
    XML_ParserFree(static_cast<XML_Parser>(parser_));
}

bool TStrictXmlParser::Parse(std::string_view data, bool last) {
    if (failed_)
        return false;
    XML_Parser p = static_cast<XML_Parser>(parser_);
    // Expat takes lengths as int: a larger piece goes in parts.
    constexpr size_t MaxPiece = 1u << 30;
    do {
        const size_t n = data.size() < MaxPiece ? data.size() : MaxPiece;
        const bool final = last && n == data.size();
        if (XML_Parse(p, data.data(), static_cast<int>(n), final) != XML_STATUS_OK)
            failed_ = true;
        data.remove_prefix(n);
    } while (!failed_ && !data.empty());
    return !failed_;
}

char* TStrictXmlParser::Buffer(size_t size) {
    if (failed_)
        return nullptr;
    // Expat takes lengths as int; its buffer cannot be larger.
    void* buffer = size > INT_MAX
                       ? nullptr
                       : XML_GetBuffer(static_cast<XML_Parser>(parser_), static_cast<int>(size));
    if (!buffer)
        failed_ = true;
    return static_cast<char*>(buffer);
}

bool TStrictXmlParser::ParseBuffer(size_t n, bool last) {
    if (failed_)
        return false;
    if (XML_ParseBuffer(static_cast<XML_Parser>(parser_), static_cast<int>(n), last) !=
        XML_STATUS_OK)
        failed_ = true;
    return !failed_;
}

bool ParseStrictXml(std::string_view data, TStrictXmlParser::Handler& handler,
                    const char* encoding) {
    TStrictXmlParser parser(handler, encoding);
    return parser.Parse(data, true);
}
