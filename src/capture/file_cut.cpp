/*
 * Both functions measure the file through a read-only stream of their own, close it, then truncate
 * by path; a file that can't be opened or measured is left as it is.
 */
#include "capture/file_cut.hpp"

#include <unistd.h>

#include <cstdio>

namespace retrace {

void cutFileToLastLine(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return;
    long size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
    long keep = 0;
    char block[4096];
    // Searches backwards in 4096-byte blocks, so usually just the tail is read: 10000 bytes are
    // tried from offset 5904, then 1808, then 0.
    for (long end = size; end > 0 && keep == 0;) {
        long start = end > long(sizeof block) ? end - long(sizeof block) : 0;
        if (std::fseek(f, start, SEEK_SET) != 0) break;
        std::size_t n = std::fread(block, 1, std::size_t(end - start), f);
        for (std::size_t i = n; i > 0; --i)
            if (block[i - 1] == '\n') {
                keep = start + long(i);
                break;
            }
        end = start;
    }
    std::fclose(f);
    if (size > 0 && keep < size) (void)::truncate(path.c_str(), keep);
}

void cutFileTo(const std::string& path, std::int64_t size) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return;
    long length = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
    std::fclose(f);
    if (length > size) (void)::truncate(path.c_str(), off_t(size));
}

}  // namespace retrace
