// Writes generated pages into a directory, for bench/peers.sh:
//   veltrano-bench-pages DIR COUNT
#include "page_generator.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

// Writes COUNT pages one after another and stops at the first that fails, leaving the earlier ones
// in place.
int main(int argc, char** argv)
{
    // atoi gives 0 for text without a leading number, so one test refuses words, zero and
    // negatives before the cast to size_t.
    if (argc != 3 || std::atoi(argv[2]) <= 0) {
        std::fprintf(stderr, "uso: %s DIRETÓRIO QUANTIDADE\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const int count = std::atoi(argv[2]);
    const std::vector<std::string> pages = bench::GeneratePages(std::size_t(count), 30000, 57000, 1998);
    for (int k = 0; k < count; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/pagina-%04d.htm", k);
        std::ofstream out(dir + name, std::ios::binary);
        out.write(pages[std::size_t(k)].data(), std::streamsize(pages[std::size_t(k)].size()));
        // The flush brings out errors still held in the buffer; a failed open also ends here.
        if (!out.flush()) {
            std::fprintf(stderr, "não foi possível gravar %s%s\n", dir.c_str(), name);
            return 1;
        }
    }
    return 0;
}
