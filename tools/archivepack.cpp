// archivepack.cpp -- the archive packer: files to the linkedfiles layout and to C++ source.
#include "i18ntools.h"

#include <cstring>

namespace {

constexpr size_t kHeaderBytes = 16;
constexpr size_t kEntryBytes = 20;

size_t Align8(size_t n) {
    return (n + 7) & ~size_t(7);
}

void Put32(std::vector<uint8_t>* out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        (*out)[at + size_t(i)] = uint8_t(value >> (8 * i));
}

} // namespace

std::vector<uint8_t> PackArchive(const std::vector<ArchiveFile>& files) {
    const size_t n = files.size();
    // Directory and its end entry, then each area 8-byte aligned: size cells,
    // time cells (each list closed by a zero cell), names, the files' bytes.
    const size_t sizesAt = Align8(kHeaderBytes + kEntryBytes * (n + 1));
    const size_t timesAt = Align8(sizesAt + 4 * (n + 1));
    const size_t namesAt = Align8(timesAt + 4 * (n + 1));
    size_t dataAt = namesAt;
    for (const ArchiveFile& f : files)
        dataAt += f.name.size() + 1;
    dataAt = Align8(dataAt);
    size_t length = dataAt;
    for (const ArchiveFile& f : files)
        length = Align8(length + f.data.size());

    std::vector<uint8_t> out(length, 0);
    Put32(&out, 0, uint32_t(kHeaderBytes));
    Put32(&out, 4, uint32_t(n));
    size_t nameAt = namesAt, fileAt = dataAt;
    for (size_t i = 0; i < n; ++i) {
        const ArchiveFile& f = files[i];
        const size_t entry = kHeaderBytes + kEntryBytes * i;
        Put32(&out, entry + 0, uint32_t(-1));
        Put32(&out, entry + 4, uint32_t(nameAt));
        Put32(&out, entry + 8, uint32_t(fileAt));
        Put32(&out, entry + 12, uint32_t(sizesAt + 4 * i));
        Put32(&out, entry + 16, uint32_t(timesAt + 4 * i));
        Put32(&out, sizesAt + 4 * i, uint32_t(f.data.size()));
        Put32(&out, timesAt + 4 * i, f.time);
        memcpy(out.data() + nameAt, f.name.data(), f.name.size());
        nameAt += f.name.size() + 1;
        if (!f.data.empty()) memcpy(out.data() + fileAt, f.data.data(), f.data.size());
        fileAt = Align8(fileAt + f.data.size());
    }
    return out;
}

std::string ArchiveSource(const std::vector<uint8_t>& archive, const std::string& comment) {
    std::string src;
    src.reserve(archive.size() * 4 + 512);
    src += "// builtin_archive.cpp -- " + comment + "\n";
    src += "// Generated at build time by i18npack; not to be edited.\n";
    src += "#include <cstdint>\n\n";
    src += "extern uint8_t linkedfiles[];\n";
    src += "extern const uint32_t linkedfiles_size;\n\n";
    // Writable data, as the archive format asks: an installer may rewrite a
    // dictionary's tables in place (ours keeps its addresses apart).
    src += "alignas(8) uint8_t linkedfiles[" + std::to_string(archive.size()) + "] = {";
    for (size_t i = 0; i < archive.size(); ++i) {
        src += i % 24 == 0 ? "\n    " : " ";
        src += std::to_string(archive[i]);
        src += ',';
    }
    src += "\n};\n\n";
    src += "const uint32_t linkedfiles_size = " + std::to_string(archive.size()) + ";\n";
    return src;
}
