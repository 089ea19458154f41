// known_hosts on any bytes: the file as a user, ssh or damage left it. Whatever it holds, adding
// a key for a host must make exactly that key known for it, leave every line that does not name
// the host as it was, and adding it again must change nothing.
#include "FuzzSupport.h"

#include "platform/KnownHosts.h"

#include <string>
#include <vector>

using namespace corvane_fuzz;

namespace {

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const size_t next = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, next - start));
        start = next;
    }
    return lines;
}

std::string KeyBlob(const std::string& type, char fill) {
    std::string blob = {0, 0, 0, static_cast<char>(type.size())};
    return blob + type + std::string(16, fill);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const std::string name : {"example.com", "[example.com]:2222"}) {
        (void)KnownHostKeys(text, name);
        const TKnownHostKey key{"ssh-ed25519", KeyBlob("ssh-ed25519", 'k')};
        const std::string added = WithKnownHostKey(text, name, key);
        bool known = false;
        for (const TKnownHostKey& k : KnownHostKeys(added, name))
            known |= !k.Revoked && k.Type == key.Type && k.Blob == key.Blob;
        FUZZ_CHECK(known);
        FUZZ_CHECK(WithKnownHostKey(added, name, key) == added);
        // A line for no name of the host is never touched: they all stay, in their order (the
        // last one given its line break); a list that named the host may join them.
        auto untouched = [&](std::string_view all) {
            std::vector<std::string_view> kept;
            for (std::string_view line : Lines(all)) {
                if (!KnownHostKeys(line, name).empty() || line.find(name) != std::string::npos)
                    continue;
                if (line.ends_with('\n'))
                    line.remove_suffix(1);
                kept.push_back(line);
            }
            return kept;
        };
        const auto before = untouched(text);
        const auto after = untouched(added);
        size_t found = 0;
        for (size_t i = 0; i < after.size() && found < before.size(); ++i)
            if (after[i] == before[found])
                ++found;
        FUZZ_CHECK(found == before.size());
    }
    return 0;
}
