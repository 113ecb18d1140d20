/* gumbo's parse alone over every file of a directory, as the verifier calls it
 * (its memory from an arena that forgets each page at once, no errors kept):
 * the best of ROUNDS passes, in MB/s.
 *
 *   veltrano-parser-bench DIR [ROUNDS]
 *
 * Built against the parser the programs carry, and, where Debian's libgumbo.a
 * is installed, a second time against it (veltrano-parser-bench-debian), so
 * that parser_peers.sh can time the two side by side. */
#include <gumbo.h>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

typedef struct {
    char* bytes;
    size_t size;
} Page;

static char* arena;
static size_t arena_size, arena_used;

static void* take(void* userdata, size_t size)
{
    (void)userdata;
    size = (size + 15) & ~(size_t)15;
    if (arena_used + size > arena_size) {
        fprintf(stderr, "veltrano-parser-bench: a page needs more than %zu bytes of parse memory\n", arena_size);
        exit(2);
    }
    void* block = arena + arena_used;
    arena_used += size;
    return block;
}

static void forget(void* userdata, void* block)
{
    (void)userdata;
    (void)block;
}

static double seconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s DIR [ROUNDS]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 2 ? atoi(argv[2]) : 5;
    DIR* dir = opendir(argv[1]);
    if (!dir) {
        perror(argv[1]);
        return 2;
    }
    Page* pages = NULL;
    size_t count = 0, capacity = 0, total = 0, largest = 0;
    struct dirent* entry;
    while ((entry = readdir(dir))) {
        char path[4096];
        snprintf(path, sizeof path, "%s/%s", argv[1], entry->d_name);
        struct stat info;
        if (stat(path, &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        FILE* file = fopen(path, "rb");
        if (!file)
            continue;
        if (count == capacity)
            pages = realloc(pages, (capacity = capacity ? 2 * capacity : 256) * sizeof *pages);
        pages[count].size = (size_t)info.st_size;
        pages[count].bytes = malloc(pages[count].size + 1);
        pages[count].size = fread(pages[count].bytes, 1, pages[count].size, file);
        fclose(file);
        total += pages[count].size;
        if (pages[count].size > largest)
            largest = pages[count].size;
        ++count;
    }
    closedir(dir);
    arena_size = 64 * largest + (1 << 20);
    arena = malloc(arena_size);

    double best = 1e30;
    for (int round = 0; round < rounds; ++round) {
        const double began = seconds();
        for (size_t i = 0; i < count; ++i) {
            GumboOptions options = kGumboDefaultOptions;
            options.allocator = take;
            options.deallocator = forget;
            options.max_errors = 0;
            arena_used = 0;
            gumbo_parse_with_options(&options, pages[i].bytes, pages[i].size);
        }
        const double took = seconds() - began;
        if (took < best)
            best = took;
    }
    printf("%zu pages, %zu bytes: %.1f MB/s (best of %d)\n", count, total, (double)total / best / 1e6, rounds);
    return 0;
}
