// The store file reader (rss.xml, trash.xml) on any bytes. A file that loads is saved, loaded
// again and compared field by field: what the program saves must come back as it was. Its
// projects, restricted to text CP932 holds, are saved and published as the CP932 writers did.
#include "Cp932Comparison.h"
#include "FuzzSupport.h"

#include "model/RssObj.h"
#include "platform/Cp932.h"
#include "platform/Errors.h"
#include "platform/InPlaceFile.h"
#include "platform/Utf8.h"
#include "text/FeedText.h"
#include "text/UnicodeText.h"

#include <string>

using namespace corvane_fuzz;

namespace {

// What LoadFromFile documents: a conversion error (a date, a flag, a password) throws
// EConvertError. EFileError cannot happen for a file this process has just written, so it is not
// caught: it would be a finding too.
bool Load(TRssProjectList& list, const std::string& path, TLoadResult& result) {
    try {
        result = list.LoadFromFile(path);
        return true;
    } catch (const EConvertError&) {
        return false;
    }
}

bool LoadBytes(TRssProjectList& list, std::string_view bytes, TLoadResult& result) {
    try {
        result = list.LoadFromBytes(bytes);
        return true;
    } catch (const EConvertError&) {
        return false;
    }
}

// A text element as it comes back from the file: line breaks are written as CR LF and the parser
// reads every break as LF.
std::string TextAsSaved(const std::string& value) {
    return LineBreaksAsLf(value);
}

// A CDATA value as it comes back: a "]]>" in it is written as "]]&gt;", which CDATA does not
// unescape, and line breaks become LF.
std::string CDataAsSaved(const std::string& value) {
    return ReplaceAll(LineBreaksAsLf(value), "]]>", "]]&gt;");
}

void CheckSameLists(const TRssProjectList& a, const TRssProjectList& b) {
    FUZZ_CHECK(a.Count() == b.Count());
    for (int i = 0; i < a.Count(); ++i) {
        const TRssProject& p = *a.Items(i);
        const TRssProject& q = *b.Items(i);
        FUZZ_CHECK(p.Options == q.Options);
        FUZZ_CHECK(p.Items.Count() == q.Items.Count());
        for (int k = 0; k < p.Items.Count(); ++k) {
            const TRssItem& x = *p.Items.Items(k);
            const TRssItem& y = *q.Items.Items(k);
            FUZZ_CHECK(x.Title == y.Title);
            FUZZ_CHECK(x.Url == y.Url);
            FUZZ_CHECK(x.DateTime == y.DateTime);
            FUZZ_CHECK(x.Description == y.Description);
            FUZZ_CHECK(x.Checked == y.Checked);
        }
    }
}

// Every text of the model is clean UTF-8 (UnicodeText.h). The password is the one exception: it
// is whatever bytes its digits give, read as CP932 or UTF-8, and written back as they were.
void CheckCleanText(const TRssProjectList& list) {
    for (int i = 0; i < list.Count(); ++i) {
        const TRssProject& p = *list.Items(i);
        const TRssProjectOptions& o = p.Options;
        for (const TShortText* field : ComparedFields(o))
            FUZZ_CHECK(field == &o.Ftp.Password ? IsValidUtf8(field->str())
                                                : IsCleanText(field->str()));
        for (int k = 0; k < p.Items.Count(); ++k) {
            const TRssItem& x = *p.Items.Items(k);
            FUZZ_CHECK(IsCleanText(x.Title) && IsCleanText(x.Url));
            for (const auto& line : x.Description)
                FUZZ_CHECK(IsCleanText(line));
        }
    }
}

// The list as a save and a load give it back: see TextAsSaved and CDataAsSaved. A description
// is written as its lines joined (DescriptionText) and read back split at its line breaks, so a
// trailing empty line is one less each time: a save is therefore not expected to reproduce the
// file it was loaded from, only the list.
void ExpectAsSaved(const TRssProjectList& loaded, TRssProjectList& expected) {
    for (int i = 0; i < loaded.Count(); ++i) {
        auto project = std::make_unique<TRssProject>();
        const TRssProjectOptions& o = loaded.Items(i)->Options;
        TRssProjectOptions& e = project->Options;
        e = o;
        e.Title = TextAsSaved(o.Title);
        e.RssTitle = TextAsSaved(o.RssTitle);
        e.SiteUrl = TextAsSaved(o.SiteUrl);
        e.RssUrl = TextAsSaved(o.RssUrl);
        e.StyleSheet = TextAsSaved(o.StyleSheet);
        e.RssDescription = CDataAsSaved(o.RssDescription);
        e.RssEncoding = TextAsSaved(o.RssEncoding);
        e.Ftp.TargetDir = TextAsSaved(o.Ftp.TargetDir);
        e.Ftp.TargetFile = TextAsSaved(o.Ftp.TargetFile);
        e.Ftp.Host = TextAsSaved(o.Ftp.Host);
        e.Ftp.User = TextAsSaved(o.Ftp.User);
        e.ExportTarget = TextAsSaved(o.ExportTarget);
        const TRssItemList& items = loaded.Items(i)->Items;
        for (int k = 0; k < items.Count(); ++k) {
            const TRssItem& x = *items.Items(k);
            auto item = std::make_unique<TRssItem>();
            item->Assign(x);
            item->Title = TextAsSaved(x.Title);
            item->Url = TextAsSaved(x.Url);
            item->Description = SplitLines(CDataAsSaved(DescriptionText(x.Description)));
            project->Items.Add(std::move(item));
        }
        expected.Add(std::move(project));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const ProcessFolder& folder = ProcessFolder::Get();
    const std::string input = folder.File("input.xml");
    const std::string saved = folder.File("saved.xml");
    WriteBytes(input, AsText(data, size));

    TRssProjectList first;
    TLoadResult result = TLoadResult::NotFound;
    const bool converted = Load(first, input, result);

    // The in-memory entry must read the same bytes the same way.
    TRssProjectList fromBytes;
    TLoadResult bytesResult = TLoadResult::NotFound;
    FUZZ_CHECK(LoadBytes(fromBytes, AsText(data, size), bytesResult) == converted);
    CheckSameLists(first, fromBytes);
    if (!converted)
        return 0;
    FUZZ_CHECK(bytesResult == result);
    FUZZ_CHECK(result != TLoadResult::NotFound);
    if (result == TLoadResult::NotLoadable) {
        FUZZ_CHECK(first.Count() == 0); // "the list is unchanged"
        return 0;
    }
    // Control characters XML does not allow never come out of the reader: a file that held some
    // says so, and its values are without them.
    FUZZ_CHECK((result == TLoadResult::LoadedWithoutControlChars) ==
               HasXmlIllegalControls(SavedContentsOf(AsText(data, size))));
    CheckCleanText(first);

    first.SaveToFile(saved);
    const std::string savedBytes = ReadBytes(saved);
    FUZZ_CHECK(savedBytes == first.StoreFileBytes());
    FUZZ_CHECK(!HasXmlIllegalControls(savedBytes));

    // A file this program wrote loads whole: no conversion error, nothing unreadable.
    TRssProjectList second;
    FUZZ_CHECK(Load(second, saved, result));
    FUZZ_CHECK(result == TLoadResult::Loaded);

    TRssProjectList expected;
    ExpectAsSaved(first, expected);
    CheckSameLists(expected, second);

    CheckStoreAsCp932(first);
    for (int i = 0; i < first.Count(); ++i)
        CheckFeedsAsCp932(*first.Items(i));
    return 0;
}
