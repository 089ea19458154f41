// Writes a large store file for timing the installed program: make_workspace <rss.xml> <projects>
// (5000 items each; 40 projects make about 100 MB).
#include "WorkspaceGenerator.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_workspace <rss.xml> <projects>\n");
        return 2;
    }
    TRssProjectList list;
    bench::MakeWorkspace(list, std::atoi(argv[2]), 5000);
    list.SaveToFile(argv[1]);
    return 0;
}
