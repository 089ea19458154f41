// Written the plain way the old sources describe their results, not the way they were tuned:
// values escaped in CP932, whole lines or whole feeds converted at once, line breaks made CR LF
// last. Control characters are left out of the picture: the old writers dropped them in several
// places, the new model never holds them, and the comparison never feeds any.
#include "tests/legacy/LegacyCp932Writers.h"

#include "BuildSettings.h"
#include "platform/Cp932.h"
#include "platform/DateTime.h"
#include "platform/IniFile.h"
#include "platform/SecureUpload.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

namespace legacy_cp932 {

namespace {

// The flags are bits, so one call of XmlEscape can ask for several escapes at once.
constexpr int xeText = 1;  // & -> &amp;  < -> &lt;  " -> &quot;
constexpr int xeAttr = 2;  // " -> &quot;
constexpr int xeCData = 4; // ]]> -> ]]&gt;
// Element text takes 1 | 4 = 5 and an attribute 1 | 2 = 3, so "]]>" stays as it is in an
// attribute. CDATA takes 4 alone, which leaves &, < and quotes untouched.
constexpr int TextForm = xeText | xeCData;
constexpr int AttrForm = xeText | xeAttr;
constexpr int CDataForm = xeCData;

// char may be signed, which would make bytes from 0x80 up negative; the cast gives the byte value
// from 0 to 255.
bool IsLead(char c) {
    return IsSjisLeadByte(static_cast<unsigned char>(c));
}

// Works on the byte value and not through the locale, so bytes from 0x80 up come back unchanged.
char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// ASCII letters folded, the second byte of a double-byte character left alone.
std::string FoldCaseCp932(std::string_view text) {
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        // A second byte can look like a capital: ア is 83 41, and folding the 41 would turn it into
        // another character. A lead byte at the very end moves i past the size, and the loop
        // stops.
        if (IsLead(out[i]))
            ++i;
        else
            out[i] = AsciiLower(out[i]);
    }
    return out;
}

// The markup bytes are never the second byte of a CP932 character, so they are replaced where
// they stand; "]]>" is looked for only from the first byte of a character.
std::string XmlEscape(std::string_view text, int flags) {
    // The first pass goes byte by byte and leaves ">" alone, so "]]>" is still whole for the
    // second pass. The order matters: with TextForm, "&gt;" put in first would have its "&"
    // escaped again to "&amp;gt;".
    std::string escaped;
    for (const char c : text) {
        if (c == '&' && (flags & xeText))
            escaped += "&amp;";
        else if (c == '<' && (flags & xeText))
            escaped += "&lt;";
        else if (c == '"' && (flags & (xeText | xeAttr)))
            escaped += "&quot;";
        else
            escaped += c;
    }
    if (!(flags & xeCData))
        return escaped;
    std::string out;
    for (size_t i = 0; i < escaped.size();) {
        // "]" is 5D, which can also be a second byte: ゾ is 83 5D, so "ゾ]>" holds 5D 5D 3E without
        // holding "]]>". Stepping over the pair keeps it from matching.
        if (IsLead(escaped[i])) {
            // append takes what is there, so a lead byte at the end of the text is copied alone.
            out.append(escaped, i, 2);
            i += 2;
        } else if (escaped.compare(i, 3, "]]>") == 0) {
            out += "]]&gt;";
            i += 3;
        } else {
            out += escaped[i++];
        }
    }
    return out;
}

// Joins the lines with CR LF and takes off the last break: "a", "b" gives "a", CR LF, "b". No
// lines give an empty text.
std::string DescriptionText(const TStringList& lines) {
    std::string s;
    for (const auto& line : lines)
        s += Cp932(line) + "\r\n";
    // The limit of 3 keeps the break of a single empty line, whose whole text is the two bytes CR
    // LF. Two empty lines make four bytes and are cut to the same two.
    if (s.size() >= 3 && s.ends_with("\r\n"))
        s.resize(s.size() - 2);
    return s;
}

// Unlike DescriptionText, this keeps the break after the last line: "a", "b" gives "a<br />b<br
// />".
std::string DescriptionHtml(const TStringList& lines) {
    std::string s;
    for (const auto& line : lines)
        s += Cp932(line) + "\r\n";
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // CR and LF are below 0x40, where second bytes begin, so looking byte by byte cannot hit
        // the middle of a character. A lone CR or LF inside a line is copied as it is.
        if (s.compare(i, 2, "\r\n") == 0) {
            out += "<br />";
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Every line break (CR LF, lone CR, lone LF) as CR LF, and one at the end.
std::string CrLfLines(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out += "\r\n";
            // A CR LF pair counts as one break, while CR LF LF counts as two.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    // An empty text therefore becomes a single CR LF, and a text that ends in a break gets no
    // second one.
    if (!out.ends_with("\r\n"))
        out += "\r\n";
    return out;
}

// The date and time fields are written as they stand, with +09:00 as fixed text; nothing is
// shifted between time zones. 10:00:00 on 2 March 2026 gives 2026-03-02T10:00:00+09:00.
std::string DateTimeToW3C(TDateTime value) {
    const TDateTimeParts p = DecodeDateTime(value);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%.2d-%.2dT%.2d:%.2d:%.2d+09:00", p.Year, p.Month, p.Day,
                  p.Hour, p.Minute, p.Second);
    return buf;
}

// Turns each byte into two upper-case hex digits after adding 0x4D and 29 times its position,
// counted from 1, modulo 256. For "aa" the first byte is 61 + 4D + 1D = CB and the second 61 + 4D
// + 3A = E8, so the result is "CBE8".
std::string EncodePassword(std::string_view cp932) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < cp932.size(); ++i) {
        const auto b =
            static_cast<unsigned char>(static_cast<unsigned char>(cp932[i]) + 0x4D + 29 * (i + 1));
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

// The lines of a store file in CP932, as WriteXml built them.
class StoreLines {
public:
    // Entries carry no line break at their end; StoreFileBytes adds it. A description may have
    // breaks inside its entry, and the rows after its first get no indent.
    std::vector<std::string> lines;

    void Tag(int indent, std::string_view tag) { Add(indent, std::string(tag)); }
    // Flags of 0 write the value unescaped, so such a value must hold no markup characters.
    void Value(int indent, std::string_view name, std::string_view cp932, int flags) {
        const std::string value = flags != 0 ? XmlEscape(cp932, flags) : std::string(cp932);
        Add(indent, "<" + std::string(name) + ">" + value + "</" + std::string(name) + ">");
    }
    // Converts before it escapes, because XmlEscape steps through CP932 characters; it throws when
    // Cp932 does.
    void Text(int indent, std::string_view name, std::string_view utf8) {
        Value(indent, name, Cp932(utf8), TextForm);
    }
    void Raw(int indent, std::string_view name, std::string_view ascii) {
        Value(indent, name, ascii, 0);
    }
    // True is written as -1, not 1.
    void Flag(int indent, std::string_view name, bool value) {
        Raw(indent, name, value ? "-1" : "0");
    }
    // The indent must not be negative: the cast to size_t would ask for a huge run of spaces.
    void Add(int indent, const std::string& text) {
        lines.push_back(std::string(static_cast<size_t>(indent), ' ') + text);
    }

    // The order of the elements and the two-space steps are part of the bytes compared. From
    // StoreFileBytes, an item stands at indent 6 and its fields at 8.
    void Item(const TRssItem& item, int base) {
        Tag(base, "<item>");
        Text(base + 2, "title", item.Title);
        Text(base + 2, "url", item.Url);
        Raw(base + 2, "datetime", DateTimeToStr(item.DateTime));
        // Goes through Add because the CDATA marks must stay unescaped; in the text between them
        // just "]]>" is changed, since it would close the section early.
        Add(base + 2, "<description><![CDATA[" +
                          XmlEscape(DescriptionText(item.Description), CDataForm) +
                          "]]></description>");
        Flag(base + 2, "checked", item.Checked);
        Tag(base, "</item>");
    }

    // Writes the settings first and then the items in list order, checked or not; the title
    // appears twice, as an attribute and as an element.
    void Project(const TRssProject& project, int base) {
        const TRssProjectOptions& o = project.Options;
        Add(base, "<rssproject title=\"" + XmlEscape(Cp932(o.Title.str()), AttrForm) + "\">");
        Text(base + 2, "title", o.Title.str());
        Tag(base + 2, "<ftp>");
        Text(base + 4, "targetdir", o.Ftp.TargetDir.str());
        Text(base + 4, "targetfile", o.Ftp.TargetFile.str());
        Text(base + 4, "host", o.Ftp.Host.str());
        Text(base + 4, "user", o.Ftp.User.str());
        // The password is made CP932 before it is encoded, so a double-byte character counts as
        // two positions and gives four digits. The result is hex digits, which need no escaping.
        Raw(base + 4, "password", EncodePassword(Cp932(o.Ftp.Password.str())));
        Raw(base + 4, "port", std::to_string(o.Ftp.Port));
        Flag(base + 4, "passive", o.Ftp.Passive);
        // These three elements are left out at their defaults, so a project with plain FTP, no
        // certificate and no key file has no line for them.
        if (o.Ftp.Protocol != TUploadProtocol::Ftp)
            Raw(base + 4, "protocol", ProtocolName(o.Ftp.Protocol));
        if (!o.Ftp.TrustedCertificate.empty())
            Text(base + 4, "certificate", o.Ftp.TrustedCertificate.str());
        if (!o.Ftp.KeyFile.empty())
            Text(base + 4, "keyfile", o.Ftp.KeyFile.str());
        Tag(base + 2, "</ftp>");
        Flag(base + 2, "exportonsave", o.ExportOnSave);
        Flag(base + 2, "exportonupload", o.ExportOnUpload);
        Text(base + 2, "exporttarget", o.ExportTarget.str());
        Text(base + 2, "rsstitle", o.RssTitle.str());
        Text(base + 2, "siteurl", o.SiteUrl.str());
        Text(base + 2, "rssurl", o.RssUrl.str());
        Text(base + 2, "stylesheet", o.StyleSheet.str());
        Add(base + 2, "<rssdescription><![CDATA[" +
                          XmlEscape(Cp932(o.RssDescription.str()), CDataForm) +
                          "]]></rssdescription>");
        Text(base + 2, "rssencoding", o.RssEncoding.str());
        Flag(base + 2, "contentencoded", o.ContentEncoded);
        Raw(base + 2, "numexportitems", std::to_string(o.NumExportItems));
        // The items element is written even when the project has no items.
        Tag(base + 2, "<items>");
        for (int i = 0; i < project.Items.Count(); ++i)
            Item(*project.Items.Items(i), base + 4);
        Tag(base + 2, "</items>");
        Tag(base, "</rssproject>");
    }
};

// The extension of a stylesheet path in upper case, from the last full stop, unless a backslash
// or a colon follows it.
std::string UpperExtension(std::string_view path) {
    const size_t dot = path.rfind('.');
    // For "C:\a.b\style" the last full stop belongs to a folder, and the result is empty.
    if (dot == std::string_view::npos ||
        path.find_first_of("\\:", dot + 1) != std::string_view::npos)
        return std::string();
    // The full stop stays in the result, so "a.Xsl" gives ".XSL".
    std::string ext(path.substr(dot));
    for (char& c : ext)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return ext;
}

// The arithmetic from Shift_JIS to EUC-JP, applied to every byte pair above ASCII but the
// half-width katakana.
std::string SjisToEuc(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b <= 0x7F) {
            out += static_cast<char>(b);
        } else if (b >= 0xA1 && b <= 0xDF) {
            // Half-width katakana keep their byte behind the prefix 8E: B1 becomes 8E B1.
            out += '\x8E';
            out += static_cast<char>(b);
        } else {
            // A lead byte at the end has no partner; 0 stands in for it, so nothing is read past
            // the text.
            const auto s2 = i + 1 < text.size() ? static_cast<unsigned char>(text[++i]) : 0u;
            // One lead byte covers two rows, and the second byte picks between them. For あ, 82 A0,
            // j1 is 2 * 12h = 24h and j2 is A0 - 7E = 22h, which gives A4 A2.
            unsigned j1 = b < 0xA0 ? 2 * (b - 0x70) : 2 * (b - 0xB0);
            unsigned j2;
            if (s2 >= 0x9F) {
                j2 = s2 - 0x7E;
            } else {
                // The lower row. For ア, 83 41, j1 is 26h - 1 = 25h and j2 is 41 - 1F = 22h, which
                // gives A5 A2. Second bytes skip 7F, hence the two offsets: 7E gives 5F and 80
                // gives 60.
                j1 -= 1;
                j2 = s2 <= 0x7F ? s2 - 0x1F : s2 - 0x20;
            }
            out += static_cast<char>((j1 | 0x80) & 0xFF);
            out += static_cast<char>((j2 | 0x80) & 0xFF);
        }
    }
    return out;
}

} // namespace

// The exception carries the whole text, so a failing test shows what could not be converted.
std::string Cp932(std::string_view utf8) {
    std::optional<std::string> cp932 = Utf8ToCp932(utf8);
    if (!cp932)
        throw std::invalid_argument("CP932 cannot hold the text: " + std::string(utf8));
    return std::move(*cp932);
}

bool Compared(char32_t c, bool eucJp) {
    if (c < 0x80)
        return c >= 0x20 || c == '\t' || c == '\r' || c == '\n';
    // A negative code means that CP932 does not have the character. For UTF-8 feeds that is the
    // whole test.
    const int code = Cp932Code(c);
    if (code < 0 || !eucJp)
        return code >= 0;
    if (code >= 0xA1 && code <= 0xDF)
        return true;
    if (code <= 0xFF)
        return false;
    const int lead = code >> 8;
    // Two rows per lead byte, with the gap between 9F and E0 closed up. あ, 82A0, gives 2 * 1 + 1 +
    // 1 = row 4, which is compared; ①, 8740, gives 2 * 6 + 1 = row 13, which is not.
    const int row = (lead < 0xA0 ? 2 * (lead - 0x81) + 1 : 2 * (lead - 0xE0) + 63) +
                    ((code & 0xFF) >= 0x9F ? 1 : 0);
    const bool jisX0208 = (row >= 1 && row <= 8) || (row >= 16 && row <= 84);
    // The six characters lie in rows 1 and 2, so the row test alone would let them through.
    return jisX0208 && c != 0xFF5E && c != 0x2225 && c != 0xFF0D && c != 0xFFE0 && c != 0xFFE1 &&
           c != 0xFFE2;
}

std::string ComparedText(std::string_view utf8, bool eucJp) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        // The loop moves on by c.length for ill-formed bytes too, so the decoder must report at
        // least 1 there or the loop would not end.
        const TUtf8Char c = DecodeUtf8(utf8, i);
        if (c.valid && Compared(c.code, eucJp))
            out.append(utf8, i, c.length);
        i += c.length;
    }
    return out;
}

// The result is a view into the caller's bytes and lives no longer than they do.
std::string_view Cp932Prefix(std::string_view cp932, size_t maxBytes) {
    if (cp932.size() <= maxBytes)
        return cp932;
    // Walks from the start, because a byte taken from the middle does not tell whether it begins a
    // character. "aあ" is 61 82 A0; cut at 2 bytes it gives "a".
    size_t i = 0;
    while (i < maxBytes) {
        const size_t width = IsLead(cp932[i]) ? 2 : 1;
        if (i + width > maxBytes)
            break;
        i += width;
    }
    return cp932.substr(0, i);
}

std::string StoreFileBytes(const TRssProjectList& list) {
    StoreLines s;
    s.Tag(0, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>");
    s.Tag(0, "<rssprojects>");
    for (int i = 0; i < list.Count(); ++i)
        s.Project(*list.Items(i), 2);
    s.Tag(0, "</rssprojects>");
    std::string joined;
    for (const std::string& line : s.lines)
        joined += line + "\r\n";
    // Converted in one go, and line breaks come last, so a lone LF inside a text, such as an RSS
    // description, also becomes CR LF.
    return CrLfLines(Cp932ToUtf8(joined));
}

std::string FeedBytes(const TRssProject& project) {
    const TRssProjectOptions& o = project.Options;
    // Just this one name, in any case, chooses EUC-JP; other values give a UTF-8 feed.
    const bool eucJp = FoldCaseCp932(Cp932(o.RssEncoding.str())) == "euc-jp";

    std::vector<const TRssItem*> items;
    // Takes the first checked items in list order; a NumExportItems of 0 or less takes none.
    for (int i = 0; i < project.Items.Count(); ++i)
        if (project.Items.Items(i)->Checked && static_cast<int>(items.size()) < o.NumExportItems)
            items.push_back(project.Items.Items(i));
    // An item whose URL was given out before, in any case, gets the URL with its minute; the
    // test is on the URL, so a third item of that URL gets its own minute too.
    std::vector<std::string> ids;
    std::set<std::string> given;
    for (const TRssItem* item : items) {
        // The id keeps the case of the URL and the key is folded. After "u", an item "U" of 2
        // March 2026, 10:00, is found by its key "u" and gets the id "U#202603021000".
        std::string id = Cp932(item->Url);
        std::string key = FoldCaseCp932(id);
        if (given.count(key) != 0) {
            const TDateTimeParts p = DecodeDateTime(item->DateTime);
            char minute[40];
            std::snprintf(minute, sizeof minute, "#%04d%02d%02d%02d%02d", p.Year, p.Month, p.Day,
                          p.Hour, p.Minute);
            id += minute;
            key += minute;
        }
        given.insert(key);
        ids.push_back(id);
    }
    // Looks at the items that are not exported too, so an unchecked item can set the date of the
    // channel. Without items it stays 0.
    TDateTime latest = 0;
    for (int i = 0; i < project.Items.Count(); ++i)
        latest = std::max(latest, project.Items.Items(i)->DateTime);

    // The whole feed is collected in CP932 and converted at the return, so cuts and escapes work
    // on CP932 bytes.
    std::string s;
    auto line = [&s](std::string_view text) {
        s += text;
        s += "\r\n";
    };
    // Escapes just the middle part; open and close are markup and go out as given.
    auto element = [&line](std::string_view open, std::string_view cp932, int flags,
                           std::string_view close) {
        line(std::string(open) + XmlEscape(cp932, flags) + std::string(close));
    };
    line(eucJp ? R"(<?xml version="1.0" encoding="EUC-JP"?>)"
               : R"(<?xml version="1.0" encoding="UTF-8"?>)");
    // Other extensions, such as ".xslt", and a path without one write no stylesheet line.
    const std::string sheet = Cp932(o.StyleSheet.str());
    if (UpperExtension(sheet) == ".XSL")
        element(R"(<?xml-stylesheet type="text/xsl" href=")", sheet, AttrForm, R"("?>)");
    else if (UpperExtension(sheet) == ".CSS")
        element(R"(<?xml-stylesheet type="text/css" href=")", sheet, AttrForm, R"("?>)");
    line("");
    line("<rdf:RDF");
    line(R"(xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#")");
    line(R"(xmlns:dc="http://purl.org/dc/elements/1.1/")");
    line(R"(xmlns:sy="http://purl.org/rss/1.0/modules/syndication/")");
    line(R"(xmlns:admin="http://webns.net/mvcb/")");
    if (o.ContentEncoded)
        line(R"(xmlns:content="http://purl.org/rss/1.0/modules/content/")");
    line(R"(xmlns="http://purl.org/rss/1.0/">)");
    line("");
    element(R"(<channel rdf:about=")", Cp932(o.RssUrl.str()), AttrForm, R"(">)");
    element("<title>", Cp932(o.RssTitle.str()), TextForm, "</title>");
    element("<link>", Cp932(o.SiteUrl.str()), TextForm, "</link>");
    element("<description><![CDATA[", Cp932(o.RssDescription.str()), CDataForm,
            "]]></description>");
    line("<dc:language>ja</dc:language>");
    line("<dc:date>" + DateTimeToW3C(latest) + "</dc:date>");
    line(R"(<admin:generatorAgent rdf:resource=")" CORVANE_GENERATOR_AGENT_URL R"(" />)");
    line("");
    line("<items>");
    line("<rdf:Seq>");
    // ids runs parallel to items, and the item loop below uses the same ids[i], so each entry of
    // the list names the rdf:about of its item.
    for (const std::string& id : ids)
        element(R"(<rdf:li rdf:resource=")", id, AttrForm, R"(" />)");
    line("</rdf:Seq>");
    line("</items>");
    line("");
    line("</channel>");
    for (size_t i = 0; i < items.size(); ++i) {
        const TRssItem& item = *items[i];
        line("");
        element(R"(<item rdf:about=")", ids[i], AttrForm, R"(">)");
        element("<title>", Cp932(item.Title), TextForm, "</title>");
        // The link keeps the plain URL, without the minute a repeated URL gets in its id.
        element("<link>", Cp932(item.Url), TextForm, "</link>");
        const std::string description = DescriptionText(item.Description);
        if (o.ContentEncoded) {
            // The cut counts the escaped bytes, and its "..." stands inside the CDATA section.
            const std::string escaped = XmlEscape(description, CDataForm);
            // Written through line, since element would escape the text a second time. With 199
            // ASCII bytes and then あ, 201 bytes in all, the cut gives 199 bytes and "...".
            line("<description><![CDATA[" + std::string(Cp932Prefix(escaped, 200)) +
                 (escaped.size() > 200 ? "..." : "") + "]]></description>");
            element("<content:encoded><![CDATA[", DescriptionHtml(item.Description), CDataForm,
                    "]]></content:encoded>");
        } else {
            element("<description><![CDATA[", description, CDataForm, "]]></description>");
        }
        line("<dc:date>" + DateTimeToW3C(item.DateTime) + "</dc:date>");
        line("</item>");
    }
    line("");
    line("</rdf:RDF>");
    return CrLfLines(eucJp ? SjisToEuc(s) : Cp932ToUtf8(s));
}

std::string HistoryFileBytes(const TInputHistory& history, std::string_view iniBefore) {
    TIniFile ini;
    ini.LoadFromBytes(iniBefore);
    // Without this, a shorter history would leave old entries behind: Title3 of the earlier file
    // would survive a save of two titles. Other sections stay in the file.
    ini.EraseSection("History");
    for (size_t k = 0; k < history.TitleHistory().size(); ++k)
        ini.WriteString("History", "Title" + std::to_string(k), Cp932(history.TitleHistory()[k]));
    for (size_t k = 0; k < history.UrlHistory().size(); ++k)
        ini.WriteString("History", "Url" + std::to_string(k), Cp932(history.UrlHistory()[k]));
    return ini.ToBytes();
}

} // namespace legacy_cp932
