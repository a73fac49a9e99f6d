// A program with a test's private folder that prints the folder and then
// ends as its argument says: "return", "abort" or "wait" (until killed).

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    std::printf("%s\n", folder ? folder : "");
    std::fflush(stdout);
    const char* ending = argc > 1 ? argv[1] : "return";
    if (std::strcmp(ending, "abort") == 0)
        std::abort();
    if (std::strcmp(ending, "wait") == 0) {
        for (;;)
            ::pause();
    }
    return 0;
}
