// Feed items, projects with their settings record, and the ordered lists that own them.
#pragma once

#include "platform/DateTime.h"
#include "platform/SecureUpload.h"
#include "text/StringList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// All text in the model is clean UTF-8 (UnicodeText.h): whatever comes in is made so on its way.

// A text whose measure is at most 255: the bytes CP932 takes for it, a character CP932 cannot hold
// counting as two (Cp932Prefix of UnicodeText.h). Assigning a longer one keeps the beginning that
// fits, ending at a character boundary.
class TShortText {
public:
    static constexpr size_t Capacity = 255;

    TShortText() = default;
    TShortText(std::string_view text) { assign(text); }
    TShortText(const char* text) { assign(text); }
    TShortText(const std::string& text) { assign(text); }
    TShortText& operator=(std::string_view text) { return assign(text); }
    TShortText& operator=(const char* text) { return assign(text); }
    TShortText& operator=(const std::string& text) { return assign(text); }

    TShortText& assign(std::string_view text);
    // Overwrites the bytes before emptying the text: for a password that moves elsewhere.
    void wipe();
    const std::string& str() const { return value_; }
    operator const std::string&() const { return value_; }
    bool empty() const { return value_.empty(); }
    size_t size() const { return value_.size(); }

    friend bool operator==(const TShortText& a, const TShortText& b) = default;
    friend bool operator==(const TShortText& a, std::string_view b) { return a.value_ == b; }
    // Exact matches, so that comparing with a literal or a std::string is not ambiguous.
    friend bool operator==(const TShortText& a, const char* b) { return a.value_ == b; }
    friend bool operator==(const TShortText& a, const std::string& b) { return a.value_ == b; }

private:
    std::string value_;
};

struct TRssItem {
    std::string Title = "新規アイテム";
    std::string Url;
    TDateTime DateTime = 0;
    TStringList Description;
    bool Checked = true;
    std::int32_t SortIndex = 0; // working value of SortByDate only

    // Copies everything but SortIndex.
    void Assign(const TRssItem& source);
    // Appends this item's lines of a store file (indents 0 and 2) to lines.
    void WriteXml(TStringList& lines) const;
};

class TRssItemList {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    // Throws EListError for an index outside 0..Count-1. Never returns null.
    TRssItem* Items(int index) const;
    void Add(std::unique_ptr<TRssItem> item);
    // Room for count items in all, so that adding that many moves nothing.
    void Reserve(int count) { items_.reserve(static_cast<size_t>(count > 0 ? count : 0)); }
    // 0 <= index <= Count.
    void Insert(int index, std::unique_ptr<TRssItem> item);
    // Takes the item out and hands it back; the caller keeps it or lets it die.
    std::unique_ptr<TRssItem> Delete(int index);
    int IndexOf(const TRssItem* item) const;
    // Destroys the items still in the list: the list owns them.
    void Clear() { items_.clear(); }
    // Newest first; equal date-times keep their order.
    void SortByDate();
    // True when SortByDate would change nothing.
    bool IsSortedByDate() const;
    // Takes every item out, in order; the list is left empty.
    std::vector<std::unique_ptr<TRssItem>> TakeAll();
    // Puts the list's items into the order given, which names each of them once (an undo puts back
    // an order that a sort or a move changed).
    void Arrange(const std::vector<const TRssItem*>& order);
    // The items in their order, to be given to Arrange later.
    std::vector<const TRssItem*> Order() const;

private:
    std::vector<std::unique_ptr<TRssItem>> items_;
};

// Where and how a project's feed is uploaded: the account, the remote place and what FTPS and
// SFTP need beyond it. Copied as a whole, as the settings dialog's FTP page and the upload use it.
struct TFtpOptions {
    TShortText TargetDir;  // remote folder the upload changes to
    TShortText TargetFile; // remote file name of the feed
    TShortText Host;
    TShortText User;
    TShortText Password;
    std::int32_t Port = 21;
    bool Passive = false;
    // How the feed is published. Stored only when not the default, as are the next three, so a
    // plain-FTP project's lines stay as they were.
    TUploadProtocol Protocol = TUploadProtocol::Ftp;
    TShortText TrustedCertificate; // SHA-256 of the one certificate trusted for FTPS
    TShortText KeyFile;            // SFTP private key; empty for password or ssh-agent
    // The desktop keyring's entry that holds Password; empty while the store file holds it.
    // While set, Password is empty, or a new password that the next save puts into the keyring
    // (see model/Passwords.h).
    TShortText KeyringId;

    friend bool operator==(const TFtpOptions&, const TFtpOptions&) = default;
};

struct TRssProjectOptions {
    TShortText Title = "新規RSSファイル";
    std::int32_t NumExportItems = 10;
    TShortText RssTitle;
    TShortText SiteUrl;
    TShortText RssUrl;
    TShortText StyleSheet;
    TShortText RssDescription;
    TShortText RssEncoding = "UTF-8";
    bool ContentEncoded = false;
    TFtpOptions Ftp;
    bool ExportOnSave = false;
    bool ExportOnUpload = false;
    TShortText ExportTarget;

    friend bool operator==(const TRssProjectOptions&, const TRssProjectOptions&) = default;
};

class TRssProjectList;

struct TRssProject {
    TRssItemList Items;
    TRssProjectOptions Options;

    const std::string& GetTitle() const { return Options.Title; }
    void SetTitle(std::string_view text) { Options.Title = text; }

    // Appends this project's lines of a store file (indents 0, 2 and 4) to lines.
    void WriteXml(TStringList& lines) const;
};

// What LoadFromFile found at the path.
enum class TLoadResult {
    NotFound,    // no file: the list is unchanged
    Loaded,      // the whole file was read
    NotLoadable, // the file exists but is not a loadable store file: the list is unchanged
    // Read whole, but it held control characters that XML does not allow (written by an earlier
    // version), and they were dropped.
    LoadedWithoutControlChars,
};

class TRssProjectList {
public:
    int Count() const { return static_cast<int>(projects_.size()); }
    // Throws EListError for an index outside 0..Count-1. Never returns null.
    TRssProject* Items(int index) const;
    void Add(std::unique_ptr<TRssProject> project);
    void Insert(int index, std::unique_ptr<TRssProject> project);
    std::unique_ptr<TRssProject> Delete(int index);
    int IndexOf(const TRssProject* project) const;
    void Exchange(int i, int j);
    // Destroys the projects still in the list: the list owns them.
    void Clear() { projects_.clear(); }

    // Store files: see RssStore.cpp.
    void WriteXml(TStringList& lines) const;
    // Builds the whole file as bytes (UTF-8, CR LF line ends).
    std::string StoreFileBytes() const;
    // The same bytes in pieces, each handed to write in order.
    void WriteStoreFile(const std::function<void(std::string_view)>& write) const;
    // Replaces the file at path atomically; throws EFileError naming the file on failure.
    void SaveToFile(const std::string& path) const;
    // Appends the projects of the file. The file must be a store: well-formed XML (entities of
    // its own DTD resolved, nothing external fetched) with the root element rssprojects, no
    // project in a project nor item in an item, and no more text than its size allows; else the
    // list is left alone and whyNot, when given, says where and what was wrong (CP932). A
    // conversion error in a store throws EConvertError naming the file, the place and the value,
    // and the list keeps what was read before it; a file that exists but cannot be read, or
    // needs more memory than there is, throws EFileError naming it.
    TLoadResult LoadFromFile(const std::string& path, std::string* whyNot = nullptr);
    // The same from the bytes of a file already in memory (never NotFound).
    TLoadResult LoadFromBytes(std::string_view data, std::string* whyNot = nullptr);
    // Moves every project of from to the end of this list, in order; from is left empty. Either
    // all move or, when memory runs out, none.
    void TakeAll(TRssProjectList& from);

private:
    std::vector<std::unique_ptr<TRssProject>> projects_;
};
