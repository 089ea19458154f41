// A timed program: one upload through the FTP client, as the upload window makes it, so that
// a whole run can be set beside another client's (farm-bench ... --vs 'curl -T ...').
// Usage: ftp_put_bench HOST PORT USER PASSWORD LOCAL_FILE REMOTE_NAME [active]
#include "platform/FtpClient.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: %s HOST PORT USER PASSWORD LOCAL_FILE REMOTE_NAME [active]\n",
                     argv[0]);
        return 2;
    }
    TFtpClient client;
    client.Settings.Host = argv[1];
    client.Settings.Port = std::atoi(argv[2]);
    client.Settings.User = argv[3];
    client.Settings.Password = argv[4];
    client.Settings.Passive = !(argc > 7 && std::strcmp(argv[7], "active") == 0);
    std::int64_t bytes = 0;
    client.Events.Work = [&](std::int64_t count) { bytes = count; };
    const auto start = std::chrono::steady_clock::now();
    try {
        client.Connect();
        client.ChangeDir("");
        client.Put(argv[5], argv[6]);
        client.AbortAndQuit();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "%lld bytes in %.3f s: %.1f MB/s\n", static_cast<long long>(bytes),
                 seconds, bytes / seconds / 1e6);
    return 0;
}
