// i18npack.cpp -- the archive packer: i18npack OUT.cpp FILE...
//
// Packs the files, in the order given and under their base names, into the
// linkedfiles archive and writes it as C++ source. A file's time cell is its
// modification time, or SOURCE_DATE_EPOCH when that is set (reproducible builds).
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "i18ntools.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: i18npack OUT.cpp FILE...\n");
        return 2;
    }
    const char* epoch = getenv("SOURCE_DATE_EPOCH");
    std::vector<ArchiveFile> files;
    std::string names;
    for (int i = 2; i < argc; ++i) {
        ArchiveFile f;
        std::string path = argv[i];
        size_t slash = path.rfind('/');
        f.name = slash == std::string::npos ? path : path.substr(slash + 1);
        std::ifstream in(path, std::ios::binary);
        struct stat st {};
        if (!in || stat(path.c_str(), &st) != 0) {
            perror(path.c_str());
            return 1;
        }
        f.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        f.time = epoch != nullptr ? uint32_t(strtoul(epoch, nullptr, 10)) : uint32_t(st.st_mtime);
        names += (names.empty() ? "" : " ") + f.name;
        files.push_back(std::move(f));
    }
    std::string source = ArchiveSource(PackArchive(files), "the built-in file archive: " + names);

    const std::string out = argv[1];
    const std::string temp = out + ".tmp";
    FILE* f = fopen(temp.c_str(), "wb");
    if (f == nullptr) {
        perror(temp.c_str());
        return 1;
    }
    bool written = fwrite(source.data(), 1, source.size(), f) == source.size();
    if (fclose(f) != 0 || !written || rename(temp.c_str(), out.c_str()) != 0) {
        perror(out.c_str());
        remove(temp.c_str());
        return 1;
    }
    return 0;
}
