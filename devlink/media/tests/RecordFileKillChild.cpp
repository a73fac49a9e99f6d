// Child process of the writer kill test: records the synthetic test stream
// to the file named by its argument with the default writer settings. After
// each frame it prints the frame's time stamp as a line on stdout and waits
// for one byte on stdin; it ends when stdin closes. The test kills it.

#include "media/RecordFileWriter.h"
#include "media/tests/RecordFileTestStream.h"

#include <cstdio>

#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    devlink::RecordFileWriter writer;
    if (!writer.Open(argv[1]) || !writer.WriteHeader(devlink::testing::SyntheticFileHeader()))
        return 1;
    for (std::uint32_t i = 0;; ++i) {
        if (!devlink::testing::WriteSynthetic(writer, i))
            return 1;
        std::printf("%u\n", devlink::testing::SyntheticFrame(i).header.timeStamp);
        std::fflush(stdout);
        char go = 0;
        if (::read(0, &go, 1) != 1)
            return 0;
    }
}
