// Writes the spring reverb's impulse response: springir <output.wav>
#include "SpringIrGenerator.h"

#include <cstdio>

int main (int argc, char** argv)
{
    // Exactly one argument, the output path, is accepted; any other count prints the usage line
    // and exits with 2, which keeps it apart from the write failures' 1.
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output.wav>\n", argv[0]);
        return 2;
    }

    const auto bytes = springir::renderSpringWavFile();

    std::FILE* f = std::fopen (argv[1], "wb");
    if (f == nullptr || std::fwrite (bytes.data(), 1, bytes.size(), f) != bytes.size())
    {
        std::fprintf (stderr, "cannot write %s\n", argv[1]);
        if (f != nullptr)
            std::fclose (f);
        return 1;
    }

    // Buffered bytes are flushed on close, so a failed fclose also means the file may be
    // incomplete.
    if (std::fclose (f) != 0)
    {
        std::fprintf (stderr, "cannot write %s\n", argv[1]);
        return 1;
    }

    std::printf ("wrote %zu bytes to %s\n", bytes.size(), argv[1]);
    return 0;
}
