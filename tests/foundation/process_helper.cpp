// Helper program for the process-helper tests. Modes:
//   exec-dir  ReadExecutionDir, then print installDir and the working directory
//   sleep     print "ready" and wait up to 60 s; SIGQUIT ends it with status 0
//   brother   print FindFirstProcessBrother(0)
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/CmdLineFunc.h"
#include "common/zorv_globals.h"

namespace {

void on_quit(int) {
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    if (std::strcmp(argv[1], "exec-dir") == 0) {
        char* dir = ReadExecutionDir(argc, argv);
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) == nullptr)
            cwd[0] = '\0';
        std::printf("%s\n%s\n%d\n", dir, cwd, dir == installDir ? 1 : 0);
        return 0;
    }
    if (std::strcmp(argv[1], "sleep") == 0) {
        signal(SIGQUIT, on_quit);
        std::printf("ready\n");
        std::fflush(stdout);
        for (int i = 0; i < 600; ++i)
            Sleep(100);
        return 1;
    }
    if (std::strcmp(argv[1], "brother") == 0) {
        std::printf("%d\n", int(FindFirstProcessBrother(0)));
        return 0;
    }
    return 2;
}
