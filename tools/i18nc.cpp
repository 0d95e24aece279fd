// i18nc.cpp -- the dictionary compiler: i18nc CODE NAME IN.po OUT.i18n.
//
// Compiles the translated entries of a PO file into a dictionary image for
// the language CODE ("fr", "ptBR") with the English NAME ("French"). Any
// fault is printed as "file:line: what" and fails the build; no output is
// left behind then.
#include <cstdio>

#include "i18ntools.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: i18nc CODE NAME IN.po OUT.i18n\n");
        return 2;
    }
    const std::string out = argv[4];
    PoFile po;
    std::string error;
    if (ReadPo(argv[3], &po, &error) != 0) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::vector<uint8_t> image;
    std::vector<std::string> errors;
    if (CompileDictionary(po, argv[1], argv[2], &image, &errors) != 0) {
        for (const std::string& e : errors)
            fprintf(stderr, "%s\n", e.c_str());
        return 1;
    }
    // Written beside the target and renamed, so a failed run leaves no half file.
    const std::string temp = out + ".tmp";
    FILE* f = fopen(temp.c_str(), "wb");
    if (f == nullptr) {
        perror(temp.c_str());
        return 1;
    }
    bool written = fwrite(image.data(), 1, image.size(), f) == image.size();
    if (fclose(f) != 0 || !written || rename(temp.c_str(), out.c_str()) != 0) {
        perror(out.c_str());
        remove(temp.c_str());
        return 1;
    }
    return 0;
}
