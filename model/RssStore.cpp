#include "model/RssStore.h"

#include "feed/FeedText.h"
#include "model/CommonFuncs.h"
#include "model/XmlNodes.h"
#include "platform/AtomicFile.h"
#include "platform/Cp932.h"
#include "platform/Cp932Bulk.h"
#include "platform/DateTime.h"
#include "platform/Errors.h"
#include "platform/FileBuffer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <vector>

namespace {

constexpr std::string_view XmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
constexpr int TextForm = xeText | xeCData;
constexpr int AttrForm = xeText | xeAttr;
constexpr int CDataForm = xeCData;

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

// Bytes that are the same in CP932 and UTF-8 and need neither escaping nor a line break rewrite.
constexpr std::array<bool, 256> PlainBytes = [] {
    std::array<bool, 256> t{};
    t['\t'] = true;
    for (int c = 0x20; c < 0x7F; ++c)
        t[static_cast<size_t>(c)] = true;
    t['&'] = t['<'] = t['"'] = t[']'] = false;
    return t;
}();

bool IsPlain(std::string_view text) {
    for (const char c : text)
        if (!PlainBytes[static_cast<unsigned char>(c)])
            return false;
    return true;
}

// The writers below serve two sinks with the same calls, so the file cannot drift from the lines:
// the string list of WriteXml, one CP932 string per line of the table, and the UTF-8 text of a
// store file.
class LineSink {
public:
    explicit LineSink(TStringList& lines) : lines_(lines) {}
    void Begin(int indent) { lines_.emplace_back(static_cast<size_t>(indent), ' '); }
    void Add(std::string_view literal) { lines_.back().append(literal); }
    void Value(std::string_view text, int escapeFlags) {
        if (escapeFlags != 0 && MayNeedEscape(text))
            lines_.back().append(XmlEscape(text, escapeFlags));
        else
            lines_.back().append(text);
    }
    void End() {}

private:
    TStringList& lines_;
};

// Builds the file's UTF-8 text directly: each value is converted on its own and then escaped, and
// every line break in it becomes CR LF. For valid CP932 this gives the bytes of the lines joined,
// converted and re-split; unlike converting the joined text, a stray lead byte at the end of a
// value cannot swallow the "]" of the "]]>" behind it, nor can a lead byte keep a following "<" or
// "&" from being escaped, so the file always stays well-formed.
class FileSink {
public:
    explicit FileSink(std::string& out) : out_(out) {}
    void Begin(int indent) { out_.append(static_cast<size_t>(indent), ' '); }
    void Add(std::string_view literal) { out_.append(literal); }
    void Value(std::string_view text, int escapeFlags) {
        if (IsPlain(text)) {
            out_.append(text);
        } else if (escapeFlags == 0) {
            AppendConverted(out_, text);
        } else {
            scratch_.clear();
            AppendConverted(scratch_, text);
            AppendEscaped(scratch_, escapeFlags);
        }
    }
    void End() { out_.append("\r\n"); }

private:
    static void AppendConverted(std::string& out, std::string_view text) {
        size_t start = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c != '\r' && c != '\n')
                continue;
            AppendCp932AsUtf8(out, text.substr(start, i - start));
            out.append("\r\n");
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
        AppendCp932AsUtf8(out, text.substr(start));
    }

    // XmlEscape's rules on UTF-8, where no byte of a multi-byte character is ASCII.
    void AppendEscaped(std::string_view utf8, int flags) {
        const bool escText = flags & xeText;
        const bool escQuote = flags & (xeText | xeAttr);
        const bool escCData = flags & xeCData;
        size_t run = 0;
        for (size_t i = 0; i < utf8.size(); ++i) {
            const char c = utf8[i];
            std::string_view entity;
            size_t width = 1;
            if (c == '&' && escText)
                entity = "&amp;";
            else if (c == '<' && escText)
                entity = "&lt;";
            else if (c == '"' && escQuote)
                entity = "&quot;";
            else if (c == ']' && escCData && utf8.compare(i, 3, "]]>") == 0)
                entity = "]]&gt;", width = 3;
            else
                continue;
            out_.append(utf8.substr(run, i - run));
            out_.append(entity);
            i += width - 1;
            run = i + 1;
        }
        out_.append(utf8.substr(run));
    }

    std::string& out_;
    std::string scratch_;
};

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
    RawLine(sink, base + 2, "datetime", DateTimeToStr(item.DateTime));
    CDataLine(sink, base + 2, "description", DescriptionText(item.Description));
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
    TextLine(sink, base + 4, "targetdir", o.FtpTargetDir.str());
    TextLine(sink, base + 4, "targetfile", o.FtpTargetFile.str());
    TextLine(sink, base + 4, "host", o.FtpHost.str());
    TextLine(sink, base + 4, "user", o.FtpUser.str());
    RawLine(sink, base + 4, "password", EncodePassword(o.FtpPassword.str()));
    NumberLine(sink, base + 4, "port", o.FtpPort);
    RawLine(sink, base + 4, "passive", FlagText(o.FtpPassive));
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

// A generous guess of the file's size, so that building it seldom moves it: Japanese text grows
// by half from CP932 to UTF-8.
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
            n += 200 + text + text / 2;
        }
    }
    return n;
}

// For each name, the first element below root in document order that bears it, in one walk.
template <size_t N>
std::array<pugi::xml_node, N> FindEachDescendant(const pugi::xml_node& root,
                                                 const std::array<std::string_view, N>& names) {
    std::array<pugi::xml_node, N> found{};
    size_t missing = N;
    for (pugi::xml_node n = NextInSubtree(root, root); n && missing > 0;
         n = NextInSubtree(n, root)) {
        if (n.type() != pugi::node_element)
            continue;
        const char* nodeName = n.name();
        for (size_t k = 0; k < N; ++k) {
            if (!found[k] && NameIs(nodeName, names[k])) {
                found[k] = n;
                --missing;
                break;
            }
        }
    }
    return found;
}

TDateTime StrToDateTimeStrict(const std::string& text) {
    TDateTime value = 0;
    if (!TryStrToDateTime(text, value))
        throw EConvertError("'" + text + Cp932FromUtf8("' は正しい日時ではありません"));
    return value;
}

void ReadItemElement(const pugi::xml_node& element, TRssProject& project) {
    project.Items.Add(std::make_unique<TRssItem>());
    TRssItem& item = *project.Items.Items(project.Items.Count() - 1);
    // One walk finds what five lookups of ElementText would find.
    static constexpr std::array<std::string_view, 5> names = {"title", "url", "datetime",
                                                              "description", "checked"};
    const auto found = FindEachDescendant(element, names);
    item.Title = TextContent(found[0]);
    item.Url = TextContent(found[1]);
    item.DateTime = StrToDateTimeStrict(TextContent(found[2]));
    item.Description = SplitLines(TextContent(found[3]));
    item.Checked = StrToBoolStrict(TextContent(found[4]));
}

// Whitespace-only character data is kept only where it is an element's whole content, so a
// value of blanks survives while the indentation between elements costs no memory.
constexpr unsigned ParseOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;

// Visits every node below root in document order and returns the depth of the deepest one.
template <class Visit> int WalkSubtree(const pugi::xml_node& root, Visit visit) {
    int depth = 0;
    int deepest = 0;
    pugi::xml_node n = root;
    for (;;) {
        if (pugi::xml_node child = n.first_child()) {
            n = child;
            ++depth;
        } else {
            while (n != root && !n.next_sibling()) {
                n = n.parent();
                --depth;
            }
            if (n == root)
                return deepest;
            n = n.next_sibling();
        }
        deepest = std::max(deepest, depth);
        visit(n);
    }
}

// Reads one project (see ReadProjectElement) and returns how deep its element is.
int ReadProject(const pugi::xml_node& element, TRssProjectList& list) {
    list.Add(std::make_unique<TRssProject>());
    TRssProject& project = *list.Items(list.Count() - 1);
    TRssProjectOptions& o = project.Options;
    o.NumExportItems = SafeStrToInt(ElementText(element, "numexportitems"), 0);
    o.RssTitle = ElementText(element, "rsstitle");
    o.SiteUrl = ElementText(element, "siteurl");
    o.RssUrl = ElementText(element, "rssurl");
    o.StyleSheet = ElementText(element, "stylesheet");
    o.RssDescription = ElementText(element, "rssdescription");
    o.RssEncoding = ElementText(element, "rssencoding");
    o.ContentEncoded = SafeStrToBool(ElementText(element, "contentencoded"), false);
    o.ExportOnSave = SafeStrToBool(ElementText(element, "exportonsave"), false);
    o.ExportOnUpload = SafeStrToBool(ElementText(element, "exportonupload"), false);
    o.ExportTarget = ElementText(element, "exporttarget");
    o.FtpTargetDir = ElementText(element, "ftp/targetdir");
    o.FtpTargetFile = ElementText(element, "ftp/targetfile");
    o.FtpHost = ElementText(element, "ftp/host");
    o.FtpUser = ElementText(element, "ftp/user");
    o.FtpPassword = DecodePassword(ElementText(element, "ftp/password"));
    o.FtpPort = SafeStrToInt(ElementText(element, "ftp/port"), 21);
    o.FtpPassive = SafeStrToBool(ElementText(element, "ftp/passive"), false);
    project.SetTitle(ElementText(element, "title"));

    return WalkSubtree(element, [&](const pugi::xml_node& n) {
        if (IsElementNamed(n, "item"))
            ReadItemElement(n, project);
    });
}

// Whether a lies on the way from b up to the root (within a few levels; farther counts as yes).
bool MayBeAncestor(const pugi::xml_node& a, pugi::xml_node b) {
    for (int steps = 0; steps < 64; ++steps) {
        b = b.parent();
        if (!b)
            return false;
        if (b == a)
            return true;
    }
    return true;
}

void ReadDocument(pugi::xml_document& doc, TRssProjectList& list) {
    // All projects first, as a lookup by name lists them, then one by one.
    std::vector<pugi::xml_node> projects;
    WalkSubtree(doc, [&](const pugi::xml_node& n) {
        if (IsElementNamed(n, "rssproject"))
            projects.push_back(n);
    });
    for (size_t i = 0; i < projects.size(); ++i) {
        const int depth = ReadProject(projects[i], list);
        // A project's nodes are given back once it has been read, so that the nodes and the
        // projects built from them are never all held at once. The document frees a subtree
        // recursively, so only shallow ones go early, and one that holds the next project stays.
        const bool holdsNext =
            i + 1 < projects.size() && MayBeAncestor(projects[i], projects[i + 1]);
        if (!holdsNext && depth <= 64)
            projects[i].parent().remove_child(projects[i]);
    }
}

} // namespace

void IndentLines(TStringList& lines, int n) {
    const std::string prefix(static_cast<size_t>(n > 0 ? n : 0), ' ');
    for (auto& line : lines)
        line.insert(0, prefix);
}

std::string ElementText(const pugi::xml_node& element, const char* name) {
    return TextContent(FindDescendant(element, name));
}

void ReadProjectElement(const pugi::xml_node& element, TRssProjectList& list) {
    ReadProject(element, list);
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

std::string TRssProjectList::StoreFileBytes() const {
    std::string bytes;
    bytes.reserve(EstimateFileSize(*this));
    FileSink sink(bytes);
    TagLine(sink, 0, XmlDeclaration);
    WriteProjectList(sink, *this);
    return bytes;
}

void TRssProjectList::SaveToFile(const std::string& path) const {
    // The file holds the FTP passwords, merely scrambled: only its owner may read it.
    WriteFileAtomic(path, StoreFileBytes(), 0600, /*restrictToOwner*/ true);
}

TLoadResult TRssProjectList::LoadFromFile(const std::string& path) {
    TFileBuffer data;
    if (!data.Read(path))
        return TLoadResult::NotFound;
    pugi::xml_document doc;
    // The document parses the buffer in place, so the file's bytes are held once.
    if (!doc.load_buffer_inplace(data.data(), data.size(), ParseOptions))
        return TLoadResult::NotLoadable;
    ReadDocument(doc, *this);
    return TLoadResult::Loaded;
}

TLoadResult TRssProjectList::LoadFromBytes(std::string_view data) {
    pugi::xml_document doc;
    if (!doc.load_buffer(data.data(), data.size(), ParseOptions))
        return TLoadResult::NotLoadable;
    ReadDocument(doc, *this);
    return TLoadResult::Loaded;
}
