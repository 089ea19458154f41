#include "model/StrictXml.h"

#include "platform/Cp932.h"

#include <algorithm>
#include <climits>
#include <expat.h>
#include <stdexcept>
#include <utility>

namespace {

// What expat found wrong, in the words of the program's messages (UTF-8).
std::string ReasonOf(XML_Error code) {
    switch (code) {
    case XML_ERROR_NO_MEMORY:
        return "メモリが足りません";
    case XML_ERROR_SYNTAX:
        return "構文が正しくありません";
    case XML_ERROR_NO_ELEMENTS:
        return "要素がありません（空のファイルか、途中で切れたファイルです）";
    case XML_ERROR_INVALID_TOKEN:
        return "XMLでは使えない文字か記号があります";
    case XML_ERROR_UNCLOSED_TOKEN:
        return "タグなどが閉じないままファイルが終わっています";
    case XML_ERROR_PARTIAL_CHAR:
        return "文字が途中で切れています";
    case XML_ERROR_TAG_MISMATCH:
        return "終了タグが開始タグと合いません";
    case XML_ERROR_DUPLICATE_ATTRIBUTE:
        return "同じ名前の属性が二つあります";
    case XML_ERROR_JUNK_AFTER_DOC_ELEMENT:
        return "ルート要素の後に余分なものがあります";
    case XML_ERROR_UNDEFINED_ENTITY:
        return "宣言されていない実体を使っています";
    case XML_ERROR_RECURSIVE_ENTITY_REF:
        return "実体が自分自身を参照しています";
    case XML_ERROR_BAD_CHAR_REF:
        return "文字参照が正しくありません";
    case XML_ERROR_MISPLACED_XML_PI:
        return "XML宣言がファイルの先頭にありません";
    case XML_ERROR_UNKNOWN_ENCODING:
        return "知らないエンコーディングです";
    case XML_ERROR_INCORRECT_ENCODING:
        return "宣言されたエンコーディングと内容が合いません";
    case XML_ERROR_UNCLOSED_CDATA_SECTION:
        return "CDATAセクションが閉じないままファイルが終わっています";
    case XML_ERROR_EXTERNAL_ENTITY_HANDLING:
    case XML_ERROR_ATTRIBUTE_EXTERNAL_ENTITY_REF:
        return "外部の実体は読み込みません";
    case XML_ERROR_XML_DECL:
        return "XML宣言が正しくありません";
    case XML_ERROR_AMPLIFICATION_LIMIT_BREACH:
        return "実体の展開が大きすぎます";
    default:
        return std::string("XMLとして正しくありません（") + XML_ErrorString(code) + "）";
    }
}

} // namespace

struct TStrictXmlCallbacks {
    static TStrictXmlParser& Self(void* userData) {
        return *static_cast<TStrictXmlParser*>(userData);
    }

    static void XMLCALL Start(void* userData, const XML_Char* name, const XML_Char** attributes) {
        TStrictXmlParser& self = Self(userData);
        if (self.failed_)
            return;
        try {
            self.handler_.StartElementWithAttributes(name, attributes);
        } catch (...) {
            self.Caught();
        }
    }
    static void XMLCALL End(void* userData, const XML_Char*) {
        TStrictXmlParser& self = Self(userData);
        if (self.failed_)
            return;
        try {
            self.handler_.EndElement();
        } catch (...) {
            self.Caught();
        }
    }
    static void XMLCALL Characters(void* userData, const XML_Char* s, int len) {
        TStrictXmlParser& self = Self(userData);
        if (self.failed_)
            return;
        self.text_ += static_cast<uint64_t>(len);
        if (self.text_ > self.textLimit_) {
            self.Fail(std::string("文字データが多すぎます（実体を展開して " +
                                  std::to_string(self.textLimit_ >> 20) + " MiB を超えました）"));
            return;
        }
        try {
            self.handler_.Text(std::string_view(s, static_cast<size_t>(len)));
        } catch (...) {
            self.Caught();
        }
    }
    // An entity the document uses but does not declare in its own DTD (a document with an
    // external subset makes expat skip it instead of failing): its text would be lost, so the
    // document counts as malformed.
    static void XMLCALL Skipped(void* userData, const XML_Char* name, int) {
        Self(userData).Fail(
            std::string("宣言されていない実体 &" + std::string(name) + "; を使っています"));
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

void TStrictXmlParser::Fail(std::string reason) {
    if (failed_)
        return;
    XML_Parser p = static_cast<XML_Parser>(parser_);
    failed_ = true;
    reason_ = std::move(reason);
    place_ = Place();
    XML_StopParser(p, XML_FALSE);
}

void TStrictXmlParser::Failing() {
    if (failed_)
        return;
    failed_ = true;
    reason_ = std::string(ReasonOf(XML_GetErrorCode(static_cast<XML_Parser>(parser_))));
    place_ = Place();
}

void TStrictXmlParser::Caught() {
    caught_ = std::current_exception();
    failed_ = true;
    XML_StopParser(static_cast<XML_Parser>(parser_), XML_FALSE);
}

void TStrictXmlParser::Rethrow() {
    if (caught_)
        std::rethrow_exception(std::exchange(caught_, nullptr));
}

int64_t TStrictXmlParser::Offset() const {
    return XML_GetCurrentByteIndex(static_cast<XML_Parser>(parser_));
}

std::string TStrictXmlParser::Place() const {
    XML_Parser p = static_cast<XML_Parser>(parser_);
    return std::string(std::to_string(XML_GetCurrentLineNumber(p)) + " 行目 " +
                       std::to_string(XML_GetCurrentColumnNumber(p) + 1) + " 列目");
}

std::string TStrictXmlParser::Error() const {
    if (!failed_)
        return std::string();
    return place_ + ": " + reason_;
}

size_t TStrictXmlParser::PieceSize(size_t usual) const {
    if (failed_)
        return usual;
    const XML_Index at = XML_GetCurrentByteIndex(static_cast<XML_Parser>(parser_));
    if (at < 0 || at > fed_)
        return usual;
    // The bytes of the unfinished token that the parser keeps: the next piece is at least as
    // large, so that reading them again costs no more than reading the piece.
    const auto unfinished = static_cast<size_t>(fed_ - at);
    return unfinished > usual / 2 ? std::max(usual, unfinished) : usual;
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
        fed_ += static_cast<int64_t>(n);
        if (XML_Parse(p, data.data(), static_cast<int>(n), final) != XML_STATUS_OK)
            Failing();
        Rethrow();
        data.remove_prefix(n);
    } while (!failed_ && !data.empty());
    return !failed_;
}

char* TStrictXmlParser::Buffer(size_t size) {
    if (failed_)
        return nullptr;
    // Expat takes lengths as int; its buffer, which holds an unfinished token whole, cannot be
    // larger.
    if (size > INT_MAX) {
        Fail(std::string("一つのトークン（タグ、属性、コメントなど）が大きすぎます"));
        return nullptr;
    }
    void* buffer = XML_GetBuffer(static_cast<XML_Parser>(parser_), static_cast<int>(size));
    if (!buffer)
        Failing();
    return static_cast<char*>(buffer);
}

bool TStrictXmlParser::ParseBuffer(size_t n, bool last) {
    if (failed_)
        return false;
    fed_ += static_cast<int64_t>(n);
    if (XML_ParseBuffer(static_cast<XML_Parser>(parser_), static_cast<int>(n), last) !=
        XML_STATUS_OK)
        Failing();
    Rethrow();
    return !failed_;
}

bool ParseStrictXml(std::string_view data, TStrictXmlParser::Handler& handler, const char* encoding,
                    std::string* error) {
    TStrictXmlParser parser(handler, encoding);
    const bool ok = parser.Parse(data, true);
    if (error)
        *error = parser.Error();
    return ok;
}
