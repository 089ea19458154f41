/*
 * Finds and edits host keys in the text of a known_hosts file held in memory; nothing here opens a
 * file. ForEachLine cuts the text into lines and ParseLine turns a line into a key when its names
 * fit the wanted one. The lookup and the adding of a key both go through that pair, so they judge
 * lines alike. The views passed between the functions point into the caller's text, which must
 * outlive them.
 */
#include "platform/KnownHosts.h"

#include "platform/Ascii.h"
#include "platform/ServerCertificate.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <optional>

namespace {

// Gathers six bits per character and puts out three bytes for every four: "TWFu" is 19, 22, 5, 46
// and gives "Man". Padding may be missing, as the leftover count alone decides the last bytes.
std::optional<std::string> DecodeBase64(std::string_view text) {
    std::string out;
    unsigned bits = 0;
    int count = 0;
    size_t padding = 0;
    for (const char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=') {
            ++padding;
            continue;
        } else
            return std::nullopt;
        if (padding)
            return std::nullopt; // data after the padding
        bits = (bits << 6) | static_cast<unsigned>(v);
        if (++count == 4) {
            out += static_cast<char>(bits >> 16);
            out += static_cast<char>(bits >> 8);
            out += static_cast<char>(bits);
            bits = 0;
            count = 0;
        }
    }
    // A single character left over carries six bits, too few for a byte.
    if (count == 1 || padding > 2)
        return std::nullopt;
    // Two characters left hold 12 bits, of which the low 4 are dropped; three hold 18, of which
    // the low 2 are.
    if (count == 2)
        out += static_cast<char>(bits >> 4);
    else if (count == 3) {
        out += static_cast<char>(bits >> 10);
        out += static_cast<char>(bits >> 2);
    }
    return out;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        const size_t start = i;
        while (i < line.size() && !IsBlank(line[i]))
            ++i;
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

// ssh's patterns: "*" any run of characters, "?" one, letter case ignored as in host names.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
    // starP and starN remember the last "*" and where its run ends. The run starts empty and grows
    // by one character at each mismatch: "a*c" on "abcc" first tries "c" against "b", then
    // stretches until the final "c" ends both. Brackets are plain characters here, so
    // "[host]:port" names compare as they are.
    size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() &&
            (pattern[p] == '?' || AsciiLower(pattern[p]) == AsciiLower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else
            return false;
    }
    // The name is used up, so what is left of the pattern may only be "*", which also stands for
    // nothing.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// "|1|salt|hash": the HMAC-SHA1 of the name under the salt, as HashKnownHosts writes it.
bool HashedNameMatches(std::string_view field, const std::string& name) {
    // Relies on the caller having seen the "|1|" that is cut off here.
    const std::string_view rest = field.substr(3);
    const size_t bar = rest.find('|');
    if (bar == std::string_view::npos)
        return false;
    const auto salt = DecodeBase64(rest.substr(0, bar));
    const auto hash = DecodeBase64(rest.substr(bar + 1));
    if (!salt || !hash || hash->size() != 20)
        return false;
    unsigned char digest[20];
    // The name is hashed as given, so letter case counts here, unlike in plain patterns.
    if (gnutls_hmac_fast(GNUTLS_MAC_SHA1, salt->data(), salt->size(), name.data(), name.size(),
                         digest) != 0)
        return false;
    return std::string_view(reinterpret_cast<const char*>(digest), sizeof digest) == *hash;
}

enum class TNameMatch { None, Pattern, Exact };

// Goes through the whole list even after a match, because a fitting "!" pattern anywhere rules the
// line out: "*.example.org,!db.example.org" gives Pattern and then None for db.example.org. A
// later wildcard does not lower Exact to Pattern.
TNameMatch NamesMatch(std::string_view field, const std::string& name) {
    if (field.starts_with("|1|"))
        return HashedNameMatches(field, name) ? TNameMatch::Exact : TNameMatch::None;
    TNameMatch match = TNameMatch::None;
    size_t start = 0;
    while (start <= field.size()) {
        size_t end = field.find(',', start);
        if (end == std::string_view::npos)
            end = field.size();
        std::string_view pattern = field.substr(start, end - start);
        const bool negated = pattern.starts_with('!');
        if (negated)
            pattern.remove_prefix(1);
        if (WildcardMatch(pattern, name)) {
            if (negated)
                return TNameMatch::None;
            if (SameAsciiText(pattern, name))
                match = TNameMatch::Exact;
            else if (match == TNameMatch::None)
                match = TNameMatch::Pattern;
        }
        start = end + 1;
    }
    return match;
}

// Text and Names are views into the file's text, while Key owns its bytes and can be moved out.
struct TLine {
    std::string_view Text; // without its line break
    std::string_view Names;
    TNameMatch Match = TNameMatch::None;
    bool Marked = false; // "@revoked" or "@cert-authority"
    bool Revoked = false;
    TKnownHostKey Key;
};

// The line as a key for the name; nullopt when it is none (comment, damage, another host).
std::optional<TLine> ParseLine(std::string_view text, const std::string& name) {
    TLine line;
    line.Text = text;
    std::vector<std::string_view> f = Fields(text);
    if (f.empty() || f[0].starts_with('#'))
        return std::nullopt;
    if (f[0].starts_with('@')) {
        // An authority's key signs other keys and is not the host's own, so it must not be
        // returned as one.
        if (f[0] == "@cert-authority")
            return std::nullopt;
        if (f[0] != "@revoked")
            return std::nullopt;
        line.Marked = line.Revoked = true;
        // With the marker gone, names, type and key are fields 0, 1 and 2 on either kind of line.
        f.erase(f.begin());
    }
    if (f.size() < 3)
        return std::nullopt;
    line.Names = f[0];
    line.Match = NamesMatch(f[0], name);
    if (line.Match == TNameMatch::None)
        return std::nullopt;
    auto blob = DecodeBase64(f[2]);
    // The type stands both in the line and inside the key; a line where they differ counts as
    // damaged.
    if (!blob || SshKeyType(*blob) != f[1])
        return std::nullopt;
    line.Key.Type = std::string(f[1]);
    line.Key.Blob = std::move(*blob);
    line.Key.Revoked = line.Revoked;
    return line;
}

// Hands f each line twice, without and with its line break. The second views joined give back the
// text exactly, which keeps untouched lines byte for byte.
template <class F> void ForEachLine(std::string_view text, F&& f) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        f(line, text.substr(start, next - start));
        start = next;
    }
}

// The list of names without the one given (matched exactly), or empty when nothing remains.
std::string NamesWithout(std::string_view field, const std::string& name) {
    std::string out;
    size_t start = 0;
    while (start <= field.size()) {
        size_t end = field.find(',', start);
        if (end == std::string_view::npos)
            end = field.size();
        const std::string_view pattern = field.substr(start, end - start);
        // Entries are compared whole, so wildcards and "!" patterns stay: "a,b,*.c" without "b"
        // gives "a,*.c".
        if (!SameAsciiText(pattern, name) && !pattern.empty()) {
            if (!out.empty())
                out += ',';
            out += pattern;
        }
        start = end + 1;
    }
    return out;
}

} // namespace

std::string KnownHostName(const std::string& host, int port) {
    return port == 22 ? host : "[" + host + "]:" + std::to_string(port);
}

// The blob starts with a four-byte length, highest byte first, then the type: 0, 0, 0, 11 and
// "ssh-ed25519". The limit of 64 also keeps the sum with 4 from overflowing.
std::string SshKeyType(std::string_view blob) {
    if (blob.size() < 4)
        return {};
    const auto* b = reinterpret_cast<const unsigned char*>(blob.data());
    const size_t length = (size_t{b[0]} << 24) | (size_t{b[1]} << 16) | (size_t{b[2]} << 8) | b[3];
    if (length == 0 || length > 64 || blob.size() < 4 + length)
        return {};
    return std::string(blob.substr(4, length));
}

// Revoked keys are in the result too, so callers must look at Revoked before accepting one.
std::vector<TKnownHostKey> KnownHostKeys(std::string_view fileText, const std::string& name) {
    std::vector<TKnownHostKey> keys;
    ForEachLine(fileText, [&](std::string_view line, std::string_view) {
        if (auto parsed = ParseLine(line, name))
            keys.push_back(std::move(parsed->Key));
    });
    return keys;
}

std::string WithKnownHostKey(std::string_view fileText, const std::string& name,
                             const TKnownHostKey& key) {
    // A pattern line that holds the key is enough; a revoked entry does not count.
    for (const TKnownHostKey& known : KnownHostKeys(fileText, name))
        if (!known.Revoked && known.Type == key.Type && known.Blob == key.Blob)
            return std::string(fileText);
    std::string out;
    ForEachLine(fileText, [&](std::string_view line, std::string_view whole) {
        const auto parsed = ParseLine(line, name);
        // A pattern may stand for other hosts too, and a revocation is the user's own word.
        if (!parsed || parsed->Marked || parsed->Match != TNameMatch::Exact ||
            parsed->Key.Type != key.Type) {
            out += whole;
            return;
        }
        // A hashed field stands for one name only, so the whole line goes.
        if (parsed->Names.starts_with("|1|"))
            return;
        const std::string rest = NamesWithout(parsed->Names, name);
        if (rest.empty())
            return;
        // Names points into the same text as whole, so the difference is its offset; everything
        // around the names is copied unchanged.
        const size_t at = static_cast<size_t>(parsed->Names.data() - whole.data());
        out += whole.substr(0, at);
        out += rest;
        out += whole.substr(at + parsed->Names.size());
    });
    // Without this the new entry would run on from a last line that has no line break.
    if (!out.empty() && out.back() != '\n')
        out += '\n';
    const auto* data = reinterpret_cast<const unsigned char*>(key.Blob.data());
    out += name + " " + key.Type + " " + Base64(data, key.Blob.size(), true) + "\n";
    return out;
}
