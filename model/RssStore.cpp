#include "model/RssStore.h"

#include "model/StoreText.h"
#include "model/StoreValues.h"
#include "model/StrictXml.h"
#include "model/XmlNodes.h"
#include "platform/AtomicFile.h"
#include "platform/Cp932.h"
#include "platform/DateTime.h"
#include "platform/Errors.h"
#include "platform/HugePageHeap.h"
#include "platform/InPlaceFile.h"
#include "platform/UniqueFd.h"
#include "text/FeedText.h"
#include "text/UnicodeText.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view XmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";

// Bytes that XmlEscape may replace; a value without any of them passes through unchanged, which
// spares the copy for almost every value.
constexpr std::array<bool, 256> EscapeBytes = [] {
    std::array<bool, 256> t{};
    t['&'] = t['<'] = t['"'] = t[']'] = true;
    return t;
}();

bool MayNeedEscape(std::string_view text) {
    for (const char c : text)
        if (EscapeBytes[static_cast<unsigned char>(c)])
            return true;
    return false;
}

// The writers below serve two sinks with the same calls, so the file cannot drift from the lines:
// the string list of WriteXml, one string per line of the table, and the text of a store file.
class LineSink {
public:
    explicit LineSink(TStringList& lines) : lines_(lines) {}
    void Begin(int indent) { lines_.emplace_back(static_cast<size_t>(indent), ' '); }
    void Add(std::string_view literal) { lines_.back().append(literal); }
    void Value(std::string_view text, int escapeFlags) {
        if (escapeFlags != 0 && MayNeedEscape(text))
            AppendXmlEscaped(lines_.back(), text, escapeFlags);
        else
            lines_.back().append(IsCleanText(text) ? std::string(text) : CleanText(text));
    }
    void Description(const TStringList& lines) { Value(DescriptionText(lines), CDataForm); }
    void End() {}

private:
    TStringList& lines_;
};

// Builds the file's text directly, each value escaped on its own (StoreText.h): that gives the
// bytes of the lines joined and re-split at their line breaks, and whatever a value holds, the
// file stays well-formed.
// The text goes out in pieces of about a megabyte, each handed to flush once a line completes
// it, so that a save never holds (nor faults in) the whole file. The buffer is never
// zero-filled: every byte of it is written before it is read.
class FileSink {
public:
    static constexpr size_t PieceSize = 1 << 20;

    explicit FileSink(const std::function<void(std::string_view)>& flush) : flush_(flush) {
        Grow(PieceSize + 64 * 1024);
    }
    void Begin(int indent) {
        Room(static_cast<size_t>(indent));
        std::memset(end_, ' ', static_cast<size_t>(indent));
        end_ += indent;
    }
    void Add(std::string_view literal) {
        Room(literal.size());
        std::memcpy(end_, literal.data(), literal.size());
        end_ += literal.size();
    }
    void Value(std::string_view text, int escapeFlags) {
        Room(StoreValueRoom(text.size()));
        end_ = PutStoreValue(end_, text, escapeFlags);
    }
    // As DescriptionText joins the lines, without joining them first: a line break between
    // lines, and the break alone for a single empty line.
    void Description(const TStringList& lines) {
        if (lines.size() == 1 && lines.front().empty()) {
            Add("\r\n");
            return;
        }
        for (size_t k = 0; k < lines.size(); ++k) {
            if (k > 0)
                Add("\r\n");
            Value(lines[k], CDataForm);
        }
    }
    void End() {
        Add("\r\n");
        if (Used() >= PieceSize) {
            flush_(std::string_view(buffer_.get(), Used()));
            end_ = buffer_.get();
        }
    }
    void Finish() {
        if (Used() > 0)
            flush_(std::string_view(buffer_.get(), Used()));
        end_ = buffer_.get();
    }

private:
    size_t Used() const { return static_cast<size_t>(end_ - buffer_.get()); }
    void Room(size_t n) {
        if (capacity_ - Used() < n)
            Grow(Used() + n);
    }
    // Only a value larger than a piece makes the buffer grow.
    void Grow(size_t needed) {
        const size_t used = buffer_ ? Used() : 0;
        const size_t capacity = std::max(needed, 2 * capacity_);
        std::unique_ptr<char[]> larger(new char[capacity]);
        if (used > 0)
            std::memcpy(larger.get(), buffer_.get(), used);
        buffer_ = std::move(larger);
        capacity_ = capacity;
        end_ = buffer_.get() + used;
    }

    const std::function<void(std::string_view)>& flush_;
    std::unique_ptr<char[]> buffer_;
    size_t capacity_ = 0;
    char* end_ = nullptr;
};

// DateTimeToStr's text without its allocations: "yyyy/mm/dd", and " h:nn:ss" unless midnight.
std::string_view DateTimeText(TDateTime value, char (&buf)[64], std::string& kept) {
    const TDateTimeParts p = DecodeDateTime(value);
    const bool usual = p.Year >= 0 && p.Year <= 9999 && p.Month >= 0 && p.Month <= 99 &&
                       p.Day >= 0 && p.Day <= 99 && p.Hour >= 0 && p.Hour <= 99 && p.Minute >= 0 &&
                       p.Minute <= 99 && p.Second >= 0 && p.Second <= 99;
    if (!usual) {
        kept = DateTimeToStr(value);
        return kept;
    }
    char* q = buf;
    auto two = [&q](int v) {
        *q++ = static_cast<char>('0' + v / 10);
        *q++ = static_cast<char>('0' + v % 10);
    };
    two(p.Year / 100);
    two(p.Year % 100);
    *q++ = '/';
    two(p.Month);
    *q++ = '/';
    two(p.Day);
    if (p.Hour != 0 || p.Minute != 0 || p.Second != 0) {
        *q++ = ' ';
        if (p.Hour >= 10)
            *q++ = static_cast<char>('0' + p.Hour / 10);
        *q++ = static_cast<char>('0' + p.Hour % 10);
        *q++ = ':';
        two(p.Minute);
        *q++ = ':';
        two(p.Second);
    }
    return std::string_view(buf, static_cast<size_t>(q - buf));
}

template <class Sink> void TagLine(Sink& sink, int indent, std::string_view tag) {
    sink.Begin(indent);
    sink.Add(tag);
    sink.End();
}

// <name>value</name>, the value escaped by escapeFlags (none: as it is).
template <class Sink>
void ValueLine(Sink& sink, int indent, std::string_view name, std::string_view value,
               int escapeFlags) {
    sink.Begin(indent);
    sink.Add("<");
    sink.Add(name);
    sink.Add(">");
    sink.Value(value, escapeFlags);
    sink.Add("</");
    sink.Add(name);
    sink.Add(">");
    sink.End();
}

template <class Sink>
void TextLine(Sink& sink, int indent, std::string_view name, std::string_view value) {
    ValueLine(sink, indent, name, value, TextForm);
}

template <class Sink>
void RawLine(Sink& sink, int indent, std::string_view name, std::string_view value) {
    ValueLine(sink, indent, name, value, 0);
}

template <class Sink>
void CDataLine(Sink& sink, int indent, std::string_view name, std::string_view value) {
    sink.Begin(indent);
    sink.Add("<");
    sink.Add(name);
    sink.Add("><![CDATA[");
    sink.Value(value, CDataForm);
    sink.Add("]]></");
    sink.Add(name);
    sink.Add(">");
    sink.End();
}

std::string_view FlagText(bool value) {
    return value ? "-1" : "0";
}

template <class Sink> void NumberLine(Sink& sink, int indent, std::string_view name, int value) {
    char buf[16];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    RawLine(sink, indent, name, std::string_view(buf, static_cast<size_t>(end - buf)));
}

template <class Sink> void WriteItem(Sink& sink, const TRssItem& item, int base) {
    TagLine(sink, base, "<item>");
    TextLine(sink, base + 2, "title", item.Title);
    TextLine(sink, base + 2, "url", item.Url);
    char dateBuf[64];
    std::string kept;
    RawLine(sink, base + 2, "datetime", DateTimeText(item.DateTime, dateBuf, kept));
    sink.Begin(base + 2);
    sink.Add("<description><![CDATA[");
    sink.Description(item.Description);
    sink.Add("]]></description>");
    sink.End();
    RawLine(sink, base + 2, "checked", FlagText(item.Checked));
    TagLine(sink, base, "</item>");
}

template <class Sink> void WriteProject(Sink& sink, const TRssProject& project, int base) {
    const TRssProjectOptions& o = project.Options;
    sink.Begin(base);
    sink.Add("<rssproject title=\"");
    sink.Value(o.Title.str(), AttrForm);
    sink.Add("\">");
    sink.End();
    TextLine(sink, base + 2, "title", o.Title.str());
    TagLine(sink, base + 2, "<ftp>");
    TextLine(sink, base + 4, "targetdir", o.Ftp.TargetDir.str());
    TextLine(sink, base + 4, "targetfile", o.Ftp.TargetFile.str());
    TextLine(sink, base + 4, "host", o.Ftp.Host.str());
    TextLine(sink, base + 4, "user", o.Ftp.User.str());
    RawLine(sink, base + 4, "password", EncodePassword(o.Ftp.Password.str()));
    NumberLine(sink, base + 4, "port", o.Ftp.Port);
    RawLine(sink, base + 4, "passive", FlagText(o.Ftp.Passive));
    // Newer settings, each only when set: older readers skip elements they do not know.
    if (o.Ftp.Protocol != TUploadProtocol::Ftp)
        RawLine(sink, base + 4, "protocol", std::string(ProtocolName(o.Ftp.Protocol)));
    if (!o.Ftp.TrustedCertificate.empty())
        TextLine(sink, base + 4, "certificate", o.Ftp.TrustedCertificate.str());
    if (!o.Ftp.KeyFile.empty())
        TextLine(sink, base + 4, "keyfile", o.Ftp.KeyFile.str());
    if (!o.Ftp.KeyringId.empty())
        TextLine(sink, base + 4, "keyring", o.Ftp.KeyringId.str());
    TagLine(sink, base + 2, "</ftp>");
    RawLine(sink, base + 2, "exportonsave", FlagText(o.ExportOnSave));
    RawLine(sink, base + 2, "exportonupload", FlagText(o.ExportOnUpload));
    TextLine(sink, base + 2, "exporttarget", o.ExportTarget.str());
    TextLine(sink, base + 2, "rsstitle", o.RssTitle.str());
    TextLine(sink, base + 2, "siteurl", o.SiteUrl.str());
    TextLine(sink, base + 2, "rssurl", o.RssUrl.str());
    TextLine(sink, base + 2, "stylesheet", o.StyleSheet.str());
    CDataLine(sink, base + 2, "rssdescription", o.RssDescription.str());
    // Written as text rather than as it is: the names of encodings hold nothing to escape, and an
    // odd value with "<" or "&" in it must not break the whole file.
    TextLine(sink, base + 2, "rssencoding", o.RssEncoding.str());
    RawLine(sink, base + 2, "contentencoded", FlagText(o.ContentEncoded));
    NumberLine(sink, base + 2, "numexportitems", o.NumExportItems);
    TagLine(sink, base + 2, "<items>");
    for (int i = 0; i < project.Items.Count(); ++i)
        WriteItem(sink, *project.Items.Items(i), base + 4);
    TagLine(sink, base + 2, "</items>");
    TagLine(sink, base, "</rssproject>");
}

template <class Sink> void WriteProjectList(Sink& sink, const TRssProjectList& list) {
    TagLine(sink, 0, "<rssprojects>");
    for (int i = 0; i < list.Count(); ++i)
        WriteProject(sink, *list.Items(i), 2);
    TagLine(sink, 0, "</rssprojects>");
}

// A generous guess of the file's size, so that building it seldom moves it.
size_t EstimateFileSize(const TRssProjectList& list) {
    size_t n = 128;
    for (int i = 0; i < list.Count(); ++i) {
        const TRssProject& p = *list.Items(i);
        n += 1024 + 6 * TShortText::Capacity;
        for (int k = 0; k < p.Items.Count(); ++k) {
            const TRssItem& item = *p.Items.Items(k);
            size_t text = item.Title.size() + item.Url.size();
            for (const auto& line : item.Description)
                text += line.size() + 2;
            n += 200 + text + text / 8;
        }
    }
    return n;
}

TDateTime StrToDateTimeStrict(std::string_view text) {
    TDateTime value = 0;
    if (!TryStrToDateTime(text, value))
        throw EConvertError("'" + std::string(text) + "' は正しい日時ではありません");
    return value;
}

// SplitLines into lines of exactly their size, in a list of exactly their number: a large
// workspace holds hundreds of thousands of descriptions, and every spare byte is a page to fault.
void SplitLinesInto(std::string_view text, TStringList& lines) {
    lines.clear();
    // The reader hands every line break over as LF; a CR can only come from a character
    // reference, so memchr finds the breaks of almost every description.
    if (std::memchr(text.data(), '\r', text.size()) == nullptr) {
        const char* const end = text.data() + text.size();
        const auto nextBreak = [end](const char* from) {
            const void* lf = std::memchr(from, '\n', static_cast<size_t>(end - from));
            return lf ? static_cast<const char*>(lf) : end;
        };
        size_t count = 0;
        for (const char* p = nextBreak(text.data()); p < end; p = nextBreak(p + 1))
            ++count;
        lines.reserve(count + (text.empty() || text.back() == '\n' ? 0 : 1));
        for (const char* start = text.data(); start < end;) {
            const char* lf = nextBreak(start);
            lines.emplace_back(start, lf);
            start = lf + 1;
        }
        return;
    }
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            ++count;
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        }
    }
    const char last = text.empty() ? '\n' : text.back();
    lines.reserve(count + (last != '\r' && last != '\n' ? 1 : 0));
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n')
            continue;
        lines.emplace_back(text.substr(start, i - start));
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.emplace_back(text.substr(start));
}

// The values a project or an item takes from its descendants: for each name, the character data
// of the first element in document order that bears it.
enum ProjectValue {
    pvNumExportItems,
    pvRssTitle,
    pvSiteUrl,
    pvRssUrl,
    pvStyleSheet,
    pvRssDescription,
    pvRssEncoding,
    pvContentEncoded,
    pvExportOnSave,
    pvExportOnUpload,
    pvExportTarget,
    pvFtpTargetDir,
    pvFtpTargetFile,
    pvFtpHost,
    pvFtpUser,
    pvFtpPassword,
    pvFtpPort,
    pvFtpPassive,
    pvFtpProtocol,
    pvFtpCertificate,
    pvFtpKeyFile,
    pvFtpKeyringId,
    pvTitle,
    ProjectValueCount,
    pvNone = -1
};

enum ItemValue {
    ivTitle,
    ivUrl,
    ivDateTime,
    ivDescription,
    ivChecked,
    ItemValueCount,
    ivNone = -1
};

// Which value an element named name gives a project; the ftp/... values only count for an element
// whose parent is named ftp.
ProjectValue ProjectValueOf(std::string_view name, bool parentIsFtp) {
    static constexpr std::pair<std::string_view, ProjectValue> plain[] = {
        {"numexportitems", pvNumExportItems},
        {"rsstitle", pvRssTitle},
        {"siteurl", pvSiteUrl},
        {"rssurl", pvRssUrl},
        {"stylesheet", pvStyleSheet},
        {"rssdescription", pvRssDescription},
        {"rssencoding", pvRssEncoding},
        {"contentencoded", pvContentEncoded},
        {"exportonsave", pvExportOnSave},
        {"exportonupload", pvExportOnUpload},
        {"exporttarget", pvExportTarget},
        {"title", pvTitle},
    };
    static constexpr std::pair<std::string_view, ProjectValue> ftp[] = {
        {"targetdir", pvFtpTargetDir},
        {"targetfile", pvFtpTargetFile},
        {"host", pvFtpHost},
        {"user", pvFtpUser},
        {"password", pvFtpPassword},
        {"port", pvFtpPort},
        {"passive", pvFtpPassive},
        {"protocol", pvFtpProtocol},
        {"certificate", pvFtpCertificate},
        {"keyfile", pvFtpKeyFile},
        {"keyring", pvFtpKeyringId},
    };
    for (const auto& [n, v] : plain)
        if (n == name)
            return v;
    if (parentIsFtp)
        for (const auto& [n, v] : ftp)
            if (n == name)
                return v;
    return pvNone;
}

ItemValue ItemValueOf(std::string_view name) {
    static constexpr std::pair<std::string_view, ItemValue> names[] = {
        {"title", ivTitle},       {"url", ivUrl},
        {"datetime", ivDateTime}, {"description", ivDescription},
        {"checked", ivChecked},
    };
    for (const auto& [n, v] : names)
        if (n == name)
            return v;
    return ivNone;
}

// Builds projects from a store file while the strict reader goes through it, without a document
// tree: every project and item keeps the texts its lookups would find, and a project becomes a
// TRssProject once its element has ended. A store never nests a project in a project nor an item
// in an item: a file that does is refused, since every level would hold all the texts below it.
class StoreBuilder : public TStrictXmlParser::Handler {
public:
    // ceiling: what the projects may cost in all, in bytes of text and objects.
    StoreBuilder(TRssProjectList& list, uint64_t ceiling) : list_(list), ceiling_(ceiling) {}
    void SetParser(TStrictXmlParser& parser) { parser_ = &parser; }

    void StartElement(const char* rawName) override {
        const std::string_view name(rawName);
        const int depth = static_cast<int>(ftpPath_.size()) + 1;
        const bool parentIsFtp = !ftpPath_.empty() && ftpPath_.back();
        ftpPath_.push_back(name == "ftp");
        if (failed_)
            return;
        if (depth == 1 && name != "rssprojects")
            return Refuse("ルート要素が <rssprojects> ではなく <" +
                          std::string(name.substr(0, 40)) + "> です");
        if (open_.empty()) {
            if (name == "rssproject")
                OpenProject(depth);
            return;
        }
        if (name == "rssproject")
            return Refuse("<rssproject> の中に <rssproject> があります");
        if (name == "item" && openItemCount_ > 0)
            return Refuse("<item> の中に <item> があります");
        const ProjectValue pv = ProjectValueOf(name, parentIsFtp);
        if (pv != pvNone)
            for (const int p : open_)
                Capture(projects_[static_cast<size_t>(p)].values[pv], depth);
        const ItemValue iv = openItemCount_ == 0 ? ivNone : ItemValueOf(name);
        if (iv != ivNone)
            for (size_t i = 0; i < openItemCount_; ++i)
                Capture(openItems_[i].values[iv], depth);
        if (name == "item")
            OpenItem(depth);
        else if (name == "rssproject")
            OpenProject(depth);
    }

    void EndElement() override {
        const int depth = static_cast<int>(ftpPath_.size());
        ftpPath_.pop_back();
        while (!captures_.empty() && captures_.back().depth == depth)
            captures_.pop_back();
        if (openItemCount_ > 0 && openItems_[openItemCount_ - 1].depth == depth)
            CloseItem(openItems_[--openItemCount_]);
        if (!open_.empty() && projects_[static_cast<size_t>(open_.back())].depth == depth) {
            open_.pop_back();
            if (open_.empty())
                Flush();
        }
    }

    void Text(std::string_view utf8) override {
        if (!Cost(utf8.size() * captures_.size()))
            return;
        for (const Capture_& c : captures_)
            c.target->value.append(utf8);
    }

    // A conversion error met while building: the projects before it stay, nothing after it is
    // built, and the caller learns of it once the whole file has proved well-formed.
    std::exception_ptr Error() const { return error_; }
    // Where the value that the error is about begins (see TStrictXmlParser::Offset).
    int64_t ErrorOffset() const { return errorAt_; }
    // The item built last, fresh from the heap but for a few.
    const void* LastBuilt() const { return lastBuilt_; }

private:
    struct Value {
        bool found = false;
        int64_t at = 0;    // where its element begins
        std::string value; // UTF-8
    };
    // An item element still open; these are reused, so their buffers keep their room.
    struct OpenItemTexts {
        std::array<Value, ItemValueCount> values;
        int depth = 0;
        int64_t at = 0;
        size_t pending = 0; // its place in pending_
    };
    // An item read to its end: what a reading of its fields in order gave, up to the first
    // conversion error, which is raised when the item joins its project.
    struct PendingItem {
        std::unique_ptr<TRssItem> item;
        std::exception_ptr error;
        int64_t errorAt = 0;
    };
    struct ProjectTexts {
        std::array<Value, ProjectValueCount> values;
        std::vector<size_t> items; // places in pending_, in document order
        int depth = 0;
    };
    struct Capture_ {
        Value* target;
        int depth;
    };

    void Refuse(const std::string& utf8) {
        failed_ = true;
        parser_->Fail(std::string(utf8));
    }

    // Counts what the file makes the projects keep. Past the ceiling the file is refused and the
    // answer is false: a file that expands into far more than its size is an attack, no store.
    bool Cost(uint64_t bytes) {
        cost_ += bytes;
        if (cost_ <= ceiling_)
            return true;
        if (!failed_)
            Refuse("ファイルの大きさに比べて内容が多すぎます（展開すると " +
                   std::to_string(ceiling_ >> 20) + " MiB を超えます）");
        return false;
    }

    void Capture(Value& v, int depth) {
        if (v.found)
            return;
        v.found = true;
        v.at = parser_->Offset();
        captures_.push_back({&v, depth});
    }

    void OpenProject(int depth) {
        if (!Cost(sizeof(TRssProject) + sizeof(ProjectTexts)))
            return;
        open_.push_back(static_cast<int>(projects_.size()));
        projects_.emplace_back();
        projects_.back().depth = depth;
    }

    void OpenItem(int depth) {
        if (!Cost(sizeof(TRssItem) + sizeof(PendingItem) + 64))
            return;
        if (openItemCount_ == openItems_.size())
            openItems_.emplace_back();
        OpenItemTexts& texts = openItems_[openItemCount_++];
        for (Value& v : texts.values) {
            v.found = false;
            v.value.clear();
        }
        texts.depth = depth;
        texts.at = parser_->Offset();
        texts.pending = pending_.size();
        pending_.emplace_back();
        for (const int p : open_)
            projects_[static_cast<size_t>(p)].items.push_back(texts.pending);
    }

    void CloseItem(const OpenItemTexts& texts) {
        PendingItem& pending = pending_[texts.pending];
        pending.item = std::make_unique<TRssItem>();
        TRssItem& item = *pending.item;
        lastBuilt_ = &item;
        const auto& v = texts.values;
        const Value* reading = nullptr;
        auto read = [&reading](const Value& value) -> const Value& { return *(reading = &value); };
        try {
            item.Title = ExactText(v[ivTitle]);
            item.Url = ExactText(v[ivUrl]);
            item.DateTime = StrToDateTimeStrict(Text(read(v[ivDateTime])));
            SplitLinesInto(Text(v[ivDescription]), item.Description);
            item.Checked = StrToBoolStrict(Text(read(v[ivChecked])));
        } catch (const EConvertError&) {
            pending.error = std::current_exception();
            pending.errorAt = reading && reading->found ? reading->at : texts.at;
        }
    }

    // Builds the finished projects in document order and lets go of what they were read from.
    void Flush() {
        try {
            for (ProjectTexts& p : projects_)
                Build(p);
        } catch (const EConvertError&) {
            error_ = std::current_exception();
            failed_ = true;
        }
        captures_.clear();
        projects_.clear();
        pending_.clear();
        openItemCount_ = 0;
    }

    // The parser hands over valid UTF-8 of characters XML allows: the model's text as it is.
    static const std::string& Text(const Value& v) { return v.value; }
    // The same in a string of exactly its size, to be kept.
    static std::string ExactText(const Value& v) { return std::string(v.value); }

    void Build(const ProjectTexts& texts) {
        list_.Add(std::make_unique<TRssProject>());
        TRssProject& project = *list_.Items(list_.Count() - 1);
        TRssProjectOptions& o = project.Options;
        const auto& v = texts.values;
        o.NumExportItems = SafeStrToInt(Text(v[pvNumExportItems]), 0);
        o.RssTitle = Text(v[pvRssTitle]);
        o.SiteUrl = Text(v[pvSiteUrl]);
        o.RssUrl = Text(v[pvRssUrl]);
        o.StyleSheet = Text(v[pvStyleSheet]);
        o.RssDescription = Text(v[pvRssDescription]);
        o.RssEncoding = Text(v[pvRssEncoding]);
        o.ContentEncoded = SafeStrToBool(Text(v[pvContentEncoded]), false);
        o.ExportOnSave = SafeStrToBool(Text(v[pvExportOnSave]), false);
        o.ExportOnUpload = SafeStrToBool(Text(v[pvExportOnUpload]), false);
        o.ExportTarget = Text(v[pvExportTarget]);
        o.Ftp.TargetDir = Text(v[pvFtpTargetDir]);
        o.Ftp.TargetFile = Text(v[pvFtpTargetFile]);
        o.Ftp.Host = Text(v[pvFtpHost]);
        o.Ftp.User = Text(v[pvFtpUser]);
        errorAt_ = v[pvFtpPassword].at;
        o.Ftp.Password = DecodePassword(Text(v[pvFtpPassword]));
        o.Ftp.Port = SafeStrToInt(Text(v[pvFtpPort]), 21);
        o.Ftp.Passive = SafeStrToBool(Text(v[pvFtpPassive]), false);
        o.Ftp.Protocol = ProtocolFromName(Text(v[pvFtpProtocol])).value_or(TUploadProtocol::Ftp);
        o.Ftp.TrustedCertificate = Text(v[pvFtpCertificate]);
        o.Ftp.KeyFile = Text(v[pvFtpKeyFile]);
        o.Ftp.KeyringId = Text(v[pvFtpKeyringId]);
        project.SetTitle(Text(v[pvTitle]));

        project.Items.Reserve(static_cast<int>(texts.items.size()));
        for (const size_t index : texts.items) {
            PendingItem& pending = pending_[index];
            project.Items.Add(std::move(pending.item));
            if (pending.error) {
                errorAt_ = pending.errorAt;
                std::rethrow_exception(pending.error);
            }
        }
    }

    TRssProjectList& list_;
    std::vector<bool> ftpPath_;           // per open element: whether it is named ftp
    std::deque<ProjectTexts> projects_;   // not built yet, in document order
    std::vector<int> open_;               // projects whose element is open, outermost first
    std::deque<OpenItemTexts> openItems_; // a deque: captures point into it while it grows
    size_t openItemCount_ = 0;
    std::deque<PendingItem> pending_;
    std::vector<Capture_> captures_;
    std::exception_ptr error_;
    int64_t errorAt_ = 0;
    bool failed_ = false;
    const void* lastBuilt_ = nullptr;
    TStrictXmlParser* parser_ = nullptr;
    const uint64_t ceiling_;
    uint64_t cost_ = 0;
};

// The bytes left at the front once the control characters among them are dropped.
size_t DropXmlIllegalControls(char* data, size_t n) {
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i)
        if (!IsXmlIllegalControl(static_cast<unsigned char>(data[i])))
            data[kept++] = data[i];
    return kept;
}

// Feeds a store file to the reader piece by piece. Earlier versions wrote control characters
// that XML does not allow into the file as they were; they are dropped here (in UTF-8 such a
// byte is never part of a longer character) so that those files still load.
class StoreLoader {
public:
    // fileSize: how large the file is, which bounds what it may expand into: a store's values
    // take about their size in the file, and even a workspace of short items costs a few times
    // that, never ten.
    explicit StoreLoader(uint64_t fileSize)
        : builder_(read_, fileSize * 10 + (uint64_t{64} << 20)), parser_(builder_) {
        builder_.SetParser(parser_);
        parser_.LimitText(fileSize * 10 + (uint64_t{64} << 20));
    }

    void Feed(std::string_view data, bool last) {
        if (HasXmlIllegalControls(data)) {
            droppedControls_ = true;
            parser_.Parse(WithoutXmlIllegalControls(data), last);
        } else {
            parser_.Parse(data, last);
        }
    }

    // How much to read next (see TStrictXmlParser::PieceSize).
    size_t PieceSize(size_t usual) const { return parser_.PieceSize(usual); }
    // Room for the next piece inside the parser, which spares copying it there; null once the
    // file has proved not well-formed, when the rest need not be read.
    char* Buffer(size_t size) { return parser_.Buffer(size); }
    // Parses the n bytes put into Buffer, without the controls, which are dropped in place.
    void FeedBuffer(char* data, size_t n, bool last) {
        if (HasXmlIllegalControls(std::string_view(data, n))) {
            droppedControls_ = true;
            n = DropXmlIllegalControls(data, n);
        }
        parser_.ParseBuffer(n, last);
    }

    const void* LastBuilt() const { return builder_.LastBuilt(); }

    // Hands what was read to list, or leaves list alone when the file was not loadable (why in
    // whyNot). A conversion error is thrown with where (the file) and the place its value begins:
    // placeOf gives the place of an offset in what was fed.
    TLoadResult Finish(TRssProjectList& list, std::string* whyNot, const std::string& where,
                       const std::function<std::string(int64_t)>& placeOf) {
        if (parser_.Failed()) {
            if (whyNot)
                *whyNot = parser_.Error();
            return TLoadResult::NotLoadable;
        }
        list.TakeAll(read_);
        if (const std::exception_ptr error = builder_.Error()) {
            try {
                std::rethrow_exception(error);
            } catch (const EConvertError& e) {
                throw EConvertError(where + placeOf(builder_.ErrorOffset()) + ": " + e.what());
            }
        }
        return droppedControls_ ? TLoadResult::LoadedWithoutControlChars : TLoadResult::Loaded;
    }

private:
    TRssProjectList read_;
    StoreBuilder builder_;
    TStrictXmlParser parser_;
    bool droppedControls_ = false;
};

// Counts the lines and columns of what the reader was fed, up to a byte of it, for the place
// that a message names: "12 行目 5 列目", as the parser says it.
class PlaceCounter {
public:
    explicit PlaceCounter(int64_t offset) : left_(offset) {}

    // Goes on with the next bytes; false once the byte is reached.
    bool Feed(std::string_view bytes) {
        for (const char c : bytes) {
            const auto u = static_cast<unsigned char>(c);
            if (IsXmlIllegalControl(u))
                continue; // dropped before the reader saw them
            if (left_ <= 0)
                return false;
            --left_;
            if (c == '\n' && afterCr_) {
                afterCr_ = false;
            } else if (c == '\n' || c == '\r') {
                ++line_;
                column_ = 1;
                afterCr_ = c == '\r';
            } else {
                afterCr_ = false;
                if ((u & 0xC0) != 0x80) // a UTF-8 character counts once
                    ++column_;
            }
        }
        return left_ > 0;
    }

    std::string Place() const {
        return std::string(std::to_string(line_) + " 行目 " + std::to_string(column_) + " 列目");
    }

private:
    int64_t left_;
    int64_t line_ = 1;
    int64_t column_ = 1;
    bool afterCr_ = false;
};

// The place of a byte of what the reader was fed from [begin, end) of the file.
std::string PlaceInFile(int fd, off_t begin, off_t end, int64_t offset) {
    PlaceCounter counter(offset);
    char buffer[65536];
    for (off_t at = begin; at < end;) {
        const ssize_t n = ::pread(
            fd, buffer,
            static_cast<size_t>(std::min<off_t>(static_cast<off_t>(sizeof buffer), end - at)), at);
        if (n <= 0 || !counter.Feed(std::string_view(buffer, static_cast<size_t>(n))))
            break;
        at += n;
    }
    return counter.Place();
}

// Exhausted memory is said as any other failure of the load, and in the program's words.
std::string OutOfMemory(const std::string& path) {
    if (path.empty())
        return std::string("メモリが足りないためプロジェクトを読み込めません");
    return std::string("メモリが足りないため \"" + path + "\" を読み込めません");
}

} // namespace

void IndentLines(TStringList& lines, int n) {
    const std::string prefix(static_cast<size_t>(n > 0 ? n : 0), ' ');
    for (auto& line : lines)
        line.insert(0, prefix);
}

void TRssItem::WriteXml(TStringList& lines) const {
    LineSink sink(lines);
    WriteItem(sink, *this, 0);
}

void TRssProject::WriteXml(TStringList& lines) const {
    LineSink sink(lines);
    WriteProject(sink, *this, 0);
}

void TRssProjectList::WriteXml(TStringList& lines) const {
    LineSink sink(lines);
    WriteProjectList(sink, *this);
}

void TRssProjectList::WriteStoreFile(const std::function<void(std::string_view)>& write) const {
    FileSink sink(write);
    TagLine(sink, 0, XmlDeclaration);
    WriteProjectList(sink, *this);
    sink.Finish();
}

std::string TRssProjectList::StoreFileBytes() const {
    std::string bytes;
    bytes.reserve(EstimateFileSize(*this));
    WriteStoreFile([&bytes](std::string_view piece) { bytes.append(piece); });
    return bytes;
}

void TRssProjectList::SaveToFile(const std::string& path) const {
    // The file holds the FTP passwords, merely scrambled: only its owner may read it. It goes to
    // the disk piece by piece as it is made.
    WriteFileAtomic(
        path, [this](const std::function<void(std::string_view)>& write) { WriteStoreFile(write); },
        0600, TInPlace::Recoverable);
}

TLoadResult TRssProjectList::LoadFromFile(const std::string& path, std::string* whyNot) {
    off_t size = 0;
    const UniqueFd fd = OpenFileToRead(path, size);
    if (fd.get() < 0)
        return TLoadResult::NotFound;
    // A save in place that was cut short leaves its file in a form of its own (InPlaceFile.h):
    // what is read is the contents it holds whole.
    TSavedContents contents(fd.get(), size);
    try {
        // Read in pieces straight into the parser, so that only the projects, never the file's
        // bytes as a whole, are held, and a small file costs no more than its size.
        StoreLoader loader(static_cast<uint64_t>(size));
        THugePageHeap heap(static_cast<size_t>(size));
        constexpr size_t PieceSize = 64 * 1024;
        if (contents.Begin() > 0 && ::lseek(fd.get(), contents.Begin(), SEEK_SET) < 0)
            ThrowFileError("を読み込めません", path, errno);
        for (off_t at = contents.Begin();;) {
            const size_t want = loader.PieceSize(PieceSize);
            char* buffer = loader.Buffer(want);
            if (!buffer)
                break;
            const size_t ask = static_cast<size_t>(
                std::max<off_t>(0, std::min<off_t>(static_cast<off_t>(want), contents.End() - at)));
            const ssize_t n = ask == 0 ? 0 : ::read(fd.get(), buffer, ask);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                ThrowFileError("を読み込めません", path, errno);
            }
            const size_t taken = contents.Take(buffer, static_cast<size_t>(n), at);
            loader.FeedBuffer(buffer, taken, taken == 0);
            heap.Progress(taken, loader.LastBuilt());
            if (taken == 0)
                break;
            at += static_cast<off_t>(taken);
        }
        return loader.Finish(
            *this, whyNot, std::string("\"" + path + "\" の "), [&](int64_t offset) {
                return PlaceInFile(fd.get(), contents.Begin(), contents.End(), offset);
            });
    } catch (const std::bad_alloc&) {
        throw EFileError(OutOfMemory(path));
    }
}

TLoadResult TRssProjectList::LoadFromBytes(std::string_view data, std::string* whyNot) {
    data = SavedContentsOf(data);
    try {
        StoreLoader loader(data.size());
        loader.Feed(data, true);
        return loader.Finish(*this, whyNot, std::string(), [data](int64_t offset) {
            PlaceCounter counter(offset);
            counter.Feed(data);
            return counter.Place();
        });
    } catch (const std::bad_alloc&) {
        throw EFileError(OutOfMemory(std::string()));
    }
}
