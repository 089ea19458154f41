// OpenSSH's known_hosts file: which host keys it holds for a server, and adding one to it with
// every other line kept as it was.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TKnownHostKey {
    std::string Type; // "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa" ...
    std::string Blob; // the key as the server sends it
    bool Revoked = false;
};

// How known_hosts names a server: the host alone on port 22, "[host]:port" elsewhere.
std::string KnownHostName(const std::string& host, int port);

// The keys that the file's text holds for the name (plain, in a list of names, matched by a
// "*"/"?" pattern or hashed), in the file's order. Lines that do not parse are passed over, as
// ssh does; certificate authorities are not used.
std::vector<TKnownHostKey> KnownHostKeys(std::string_view fileText, const std::string& name);

// The file's text with the key added for the name. Lines that hold another key of the same type
// for that name alone go; a list of names loses only that name; every other line stays byte for
// byte. Unchanged when the key is there already.
std::string WithKnownHostKey(std::string_view fileText, const std::string& name,
                             const TKnownHostKey& key);

// The type a key blob names in its first field; empty when the blob is not an SSH key.
std::string SshKeyType(std::string_view blob);
