// known_hosts as ssh writes it and as people edit it: which lines name a server, and what adding
// a key leaves of the file.
#include "platform/KnownHosts.h"

#include "platform/ServerCertificate.h"

#include <gtest/gtest.h>

namespace {

// A key blob of the type: its name, then bytes that stand for the key.
std::string Blob(const std::string& type, char fill) {
    // An SSH string starts with its length in four bytes, highest first: "ssh-rsa" gives 0, 0, 0,
    // 7. Names this short need just the last byte.
    std::string blob = {0, 0, 0, static_cast<char>(type.size())};
    return blob + type + std::string(8, fill);
}

// Gives "names type base64" with an LF at the end. The name field is taken as it is, so lists,
// patterns and hashed names pass through, and a marker can be put in front.
std::string Line(const std::string& names, const std::string& type, char fill) {
    const std::string blob = Blob(type, fill);
    return names + " " + type + " " +
           Base64(reinterpret_cast<const unsigned char*>(blob.data()), blob.size(), true) + "\n";
}

// ssh-keygen -H's form of a name: "|1|" salt "|" HMAC-SHA1 of the name under the salt.
const char* const HashedExampleCom = "|1|KHt+EuNMfeIDNXaM84mWtCv3T5E=|ZsswXM0K/xHDyG3DvGOBUQzLhpc=";

TEST(KnownHosts, FindsTheKeysOfAServerAsSshDoes) {
    const std::string name = "[example.com]:2222";
    struct Case {
        const char* what;
        std::string text;
        size_t keys; // found for name
    };
    // The case of unlike types declares ssh-rsa over an Ed25519 blob: substr(14) cuts "x
    // ssh-ed25519 " (2 + 11 + 1 characters) and leaves the base 64. The last case cuts the final
    // LF from both lines, then joins them with CR LF.
    const Case cases[] = {
        {"plain", Line(name, "ssh-ed25519", 'a'), 1},
        {"port 22's form is another server", Line("example.com", "ssh-ed25519", 'a'), 0},
        {"in a list, letter case ignored", Line("other,[EXAMPLE.com]:2222", "ssh-rsa", 'a'), 1},
        {"pattern", Line("[*.com]:2222", "ssh-ed25519", 'a'), 1},
        {"negated pattern wins", Line("[*.com]:2222,![example.com]:2222", "ssh-rsa", 'a'), 0},
        {"cert authority not a host key", "@cert-authority " + Line(name, "ssh-rsa", 'a'), 0},
        {"revoked", "@revoked " + Line(name, "ssh-rsa", 'a'), 1},
        {"comment and blank lines", "# " + Line(name, "ssh-rsa", 'a') + "\n  \n", 0},
        {"type unlike the blob's", name + " ssh-rsa " + Line("x", "ssh-ed25519", 'a').substr(14),
         0},
        {"damaged base 64", name + " ssh-rsa AAAA@@@@\n", 0},
        {"truncated line", name + " ssh-rsa\n", 0},
        {"huge length field", name + " ssh-rsa /////w==\n", 0},
        {"CR LF and no final line break",
         Line(name, "ssh-rsa", 'a').substr(0, Line(name, "ssh-rsa", 'a').size() - 1) + "\r\n" +
             Line(name, "ssh-ed25519", 'b').substr(0, Line(name, "ssh-ed25519", 'b').size() - 1),
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KnownHostKeys(c.text, name).size(), c.keys);
    }
    // A revoked key is returned like the others, with its flag set, so a caller has to look at
    // Revoked before it takes a match as approval.
    const auto keys = KnownHostKeys("@revoked " + Line(name, "ssh-rsa", 'r'), name);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_TRUE(keys[0].Revoked);
    EXPECT_EQ(keys[0].Type, "ssh-rsa");
    EXPECT_EQ(keys[0].Blob, Blob("ssh-rsa", 'r'));
}

TEST(KnownHosts, HashedNamesMatchOnlyTheirHost) {
    const std::string line = Line(HashedExampleCom, "ssh-ed25519", 'h');
    // The hash covers the name exactly as looked up, so the bare name matches here and one that
    // differs in its ending does not.
    EXPECT_EQ(KnownHostKeys(line, "example.com").size(), 1u);
    EXPECT_EQ(KnownHostKeys(line, "example.org").size(), 0u);
}

TEST(KnownHosts, AddingAKeyReplacesOnlyTheStaleKeyOfThatHost) {
    const std::string name = "[example.com]:2222";
    const TKnownHostKey fresh{"ssh-ed25519", Blob("ssh-ed25519", 'n')};
    const std::string added = Line(name, "ssh-ed25519", 'n');
    // Lines that adding a key must leave byte for byte: a comment with CR LF, a damaged entry of
    // the same host, another host, another key type, a revoked key and a pattern that also covers
    // the name.
    const std::string others =
        "# mine\r\n" + name + " ssh-ed25519 AAAA@@@@ damaged\n" +
        Line("other.example", "ssh-ed25519", 'o') + Line(name, "ssh-rsa", 'r') + "@revoked " +
        Line(name, "ssh-ed25519", 'x') + Line("[*.com]:2222", "ssh-ed25519", 'w');
    struct Case {
        const char* what;
        std::string before, after;
    };
    // The new line goes to the end of the file. From a list only the name in question is taken
    // out, so a.example and b.example keep the old key. A key that is already there leaves the
    // text unchanged.
    const Case cases[] = {
        {"new file", "", added},
        {"no final line break", "# mine", "# mine\n" + added},
        {"stale key alone on its line", others + Line(name, "ssh-ed25519", 's'), others + added},
        {"a hashed line of another name stays", Line(HashedExampleCom, "ssh-ed25519", 's') + others,
         Line(HashedExampleCom, "ssh-ed25519", 's') + others + added},
        {"stale key in a list keeps the other names",
         Line("a.example," + name + ",b.example", "ssh-ed25519", 's') + others,
         Line("a.example,b.example", "ssh-ed25519", 's') + others + added},
        {"already there", others + added, others + added},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WithKnownHostKey(c.before, name, fresh), c.after);
    }
    // A hashed stale line of the same host goes too.
    EXPECT_EQ(WithKnownHostKey(Line(HashedExampleCom, "ssh-ed25519", 's'), "example.com", fresh),
              Line("example.com", "ssh-ed25519", 'n'));
}

} // namespace
