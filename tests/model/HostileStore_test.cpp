// Hostile and odd store files: each one ends as it should, within a ceiling of time and one of
// memory. Every file is loaded in a child process of its own, so that the memory it takes is
// measured alone and a file that ran away could not take the test with it.
#include "model/RssObj.h"
#include "platform/Cp932.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Under a sanitizer the memory ceilings and the file with an address limit are left out; the time
// ceilings still hold.
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

using Writer = std::function<void(std::ostream&)>;

void Repeat(std::ostream& out, const std::string& text, size_t times) {
    for (size_t i = 0; i < times; ++i)
        out << text;
}

// Writes in pieces of 1 MiB, so a file of 64 MiB does not need that much memory in the test
// process, whose pages the child inherits.
void Filler(std::ostream& out, size_t bytes, char c = 'x') {
    const std::string chunk(1 << 20, c);
    for (; bytes >= chunk.size(); bytes -= chunk.size())
        out << chunk;
    out << chunk.substr(0, bytes);
}

constexpr const char* Head = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n";

const std::string Item = "<item><title>t</title><url>u</url><datetime>2026/03/02 10:00:00"
                         "</datetime><description><![CDATA[d]]></description>"
                         "<checked>-1</checked></item>";

// What a file should come to; the test checks result and project count differently for each.
enum class Outcome { Loaded, NotLoadable, OutOfMemory };

struct HostileFile {
    const char* name;
    Writer write;
    Outcome outcome;
    // Looked for anywhere in the message, so a fragment is enough.
    const char* says;  // part of the reason (UTF-8), or of the error
    int projects;      // when loaded
    double seconds;    // ceiling of the load
    // In MiB, counted above what the child held before the load.
    long megabytes;    // ceiling of the memory the load takes
    long addressLimit; // MiB of address space for the load, or 0
};

// Travels through the pipe as raw bytes, so it must stay free of pointers and strings; that is why
// the message is a fixed array.
struct Measured {
    // Stays -1 in the parent when the child sent nothing, which fits none of the outcomes.
    int result = -1; // 0 loaded, 1 not loadable, 2 an error thrown
    int projects = 0;
    double seconds = 0;
    long peakKiB = 0;
    char message[512] = {};
};

// The field is given with its colon, as in "VmRSS:". atol skips the blanks after it and stops
// before "kB". A field that is not found gives 0.
long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return 0;
}

// Loads path in a child; what it found comes back through a pipe.
Measured LoadInChild(const std::string& path, long addressLimitMiB) {
    int pipe[2];
    EXPECT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        Measured m;
        // Set after the fork, so the limit binds the child and not the test process. The shift
        // turns MiB into bytes.
        if (addressLimitMiB > 0) {
            const rlimit limit{static_cast<rlim_t>(addressLimitMiB) << 20,
                               static_cast<rlim_t>(addressLimitMiB) << 20};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        // Sets the peak, VmHWM, back to the present size; otherwise an earlier peak could be taken
        // for the load's. The temporary stream closes at the end of the statement, so the write is
        // done before the next line reads.
        std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts from here
        // The child starts with pages taken over from the test process, and these are subtracted
        // from the peak.
        const long before = StatusKiB("VmRSS:");
        const auto start = std::chrono::steady_clock::now();
        std::string why;
        try {
            // The list lives inside the try block, so the time measured includes freeing it.
            TRssProjectList list;
            const TLoadResult result = list.LoadFromFile(path, &why);
            m.result = result == TLoadResult::NotLoadable ? 1 : 0;
            m.projects = list.Count();
        } catch (const std::exception& e) {
            // Running out of memory arrives here as well, since std::bad_alloc is a
            // std::exception.
            m.result = 2;
            why = e.what();
        }
        m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        m.peakKiB = StatusKiB("VmHWM:") - before;
        // Copies at most 511 bytes; the array starts as zeros, so a longer message is cut but
        // still ends with one.
        std::strncpy(m.message, why.c_str(), sizeof m.message - 1);
        // The record goes out in a single write. _exit then leaves without flushing stdio buffers
        // copied from the parent, which would print their text twice.
        const ssize_t written = ::write(pipe[1], &m, sizeof m);
        ::_exit(written == sizeof m ? 0 : 1);
    }
    ::close(pipe[1]);
    Measured m;
    // The parent has closed its own writing end, so a child that dies before writing makes read
    // return 0 instead of waiting for ever.
    const ssize_t got = ::read(pipe[0], &m, sizeof m);
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(got, static_cast<ssize_t>(sizeof m)) << "the loading child died";
    return m;
}

// One row per file; its writer runs when the test reaches the row, so the large files do not exist
// at the same time.
const HostileFile Files[] = {
    {"an RSS feed, well-formed but no store",
     [](std::ostream& out) {
         out << Head << "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
             << "<channel><title>c</title></channel><item><title>i</title></item></rdf:RDF>";
     },
     Outcome::NotLoadable, "2 行目 1 列目: ルート要素が <rssprojects> ではなく <rdf:RDF> です", 0,
     2, 32, 0},
    {"projects under another root",
     [](std::ostream& out) {
         out << Head << "<backup><rssproject><title>a</title></rssproject></backup>";
     },
     Outcome::NotLoadable, "ルート要素が <rssprojects> ではなく <backup> です", 0, 2, 32, 0},
    {"20,000 nested projects around a title of 1 MB",
     [](std::ostream& out) {
         out << Head << "<rssprojects>";
         Repeat(out, "<rssproject>", 20000);
         out << "<title>";
         Filler(out, 1 << 20);
         out << "</title>";
         Repeat(out, "</rssproject>", 20000);
         out << "</rssprojects>";
     },
     Outcome::NotLoadable, "<rssproject> の中に <rssproject> があります", 0, 2, 64, 0},
    {"nested items",
     [](std::ostream& out) {
         out << Head << "<rssprojects><rssproject><items>";
         Repeat(out, "<item><title>t</title>", 50000);
         Repeat(out, "</item>", 50000);
         out << "</items></rssproject></rssprojects>";
     },
     Outcome::NotLoadable, "<item> の中に <item> があります", 0, 2, 64, 0},
    {"an entity that expands past ten times the file",
     [](std::ostream& out) {
         out << Head << "<!DOCTYPE rssprojects [<!ENTITY e \"";
         Filler(out, 1 << 20);
         out << "\">]><rssprojects><rssproject><title>";
         // The entity holds 1 MiB and is used 90 times: about 90 MiB of text from a file of little
         // more than 1 MiB.
         Repeat(out, "&e;", 90);
         out << "</title></rssproject></rssprojects>";
     },
     Outcome::NotLoadable, "が多すぎます", 0, 5, 256, 0},
    {"a file cut off in the middle",
     [](std::ostream& out) {
         out << Head << "<rssprojects>\r\n  <rssproject>\r\n    <title>a</ti";
     },
     Outcome::NotLoadable, "4 行目 13 列目: タグなどが閉じないまま", 0, 2, 32, 0},
    {"an attribute of 64 MB",
     [](std::ostream& out) {
         out << Head << "<rssprojects><rssproject title=\"";
         Filler(out, 64 << 20);
         out << "\"><title>a</title>" << Item << "</rssproject></rssprojects>";
     },
     Outcome::Loaded, "", 1, 10, 400, 0},
    {"a leading comment of 64 MB",
     [](std::ostream& out) {
         out << Head << "<!--";
         Filler(out, 64 << 20);
         out << "-->\r\n<rssprojects><rssproject><title>a</title></rssproject></rssprojects>";
     },
     Outcome::Loaded, "", 1, 10, 400, 0},
    {"a description of one line of 64 MB",
     [](std::ostream& out) {
         out << Head << "<rssprojects><rssproject><title>a</title><items><item><title>t</title>"
             << "<datetime>2026/03/02</datetime><checked>0</checked><description>";
         Filler(out, 64 << 20);
         out << "</description></item></items></rssproject></rssprojects>";
     },
     Outcome::Loaded, "", 1, 10, 600, 0},
    {"200,000 projects",
     [](std::ostream& out) {
         out << Head << "<rssprojects>";
         for (int i = 0; i < 200000; ++i)
             out << "<rssproject><title>p" << i << "</title><items>" << Item
                 << "</items></rssproject>";
         out << "</rssprojects>";
     },
     Outcome::Loaded, "", 200000, 8, 800, 0},
    // The same line of text needs more memory than the process may have.
    {"a file larger than the memory left",
     [](std::ostream& out) {
         out << Head << "<rssprojects><rssproject><title>a</title><items><item><title>t</title>"
             << "<datetime>2026/03/02</datetime><checked>0</checked><description>";
         // 96 MiB of text against 256 MiB of address space, which also has to hold the program
         // itself.
         Filler(out, 96 << 20);
         out << "</description></item></items></rssproject></rssprojects>";
     },
     Outcome::OutOfMemory, "メモリが足りな", 0, 10, 400, 256},
};

} // namespace

TEST(HostileStore, EachFileEndsAsItShouldWithinItsCeilings) {
    corvane_test::TempFolder folder;
    for (const HostileFile& file : Files) {
        SCOPED_TRACE(file.name);
        if (file.addressLimit > 0 && Sanitized)
            continue; // a sanitizer's shadow memory does not fit in any such limit
        const std::string path = folder.Path() + "/rss.xml";
        {
            // The inner block closes the stream, so the file is complete on disk before the child
            // opens it. The path is the same for each file, and trunc clears the one before.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            file.write(out);
            ASSERT_TRUE(out.good());
        }
        const Measured m = LoadInChild(path, file.addressLimit);
        const std::string message = m.message;
        // Printed for passing files too, so the distance to the ceilings can be seen.
        std::printf("%-50s %6.2f s %8.1f MiB  %s\n", file.name, m.seconds, m.peakKiB / 1024.0,
                    message.c_str());
        switch (file.outcome) {
        case Outcome::Loaded:
            EXPECT_EQ(m.result, 0) << message;
            EXPECT_EQ(m.projects, file.projects);
            break;
        case Outcome::NotLoadable:
            EXPECT_EQ(m.result, 1) << message;
            EXPECT_EQ(m.projects, 0);
            break;
        case Outcome::OutOfMemory:
            // Whether expat or the model ran out first, the file was not taken, and said so.
            EXPECT_NE(m.result, 0) << message;
            break;
        }
        EXPECT_NE(message.find(file.says), std::string::npos) << message;
        // An error that was thrown must name the file; a plain refusal is not held to that.
        if (m.result == 2) {
            EXPECT_NE(message.find(path), std::string::npos) << message;
        }
        EXPECT_LT(m.seconds, file.seconds);
        // A sanitizer's own memory would count towards the peak, so the ceiling is checked in
        // plain builds alone.
        if (!Sanitized) {
            EXPECT_LT(m.peakKiB, file.megabytes * 1024);
        }
    }
}
