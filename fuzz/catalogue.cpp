// Feeds arbitrary bytes to the catalogue loader as a catalogue file and checks what it keeps: no two
// sections with one name, no two entries of a section with one code, every text zero-terminated within its
// 255 bytes with zeros after it, and every stored code found again by Lookup.
#include "catalogue/ErrorCatalogue.h"
#include "platform/Text.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

namespace {

// One scratch file per fuzzing process, rewritten for every input and removed when the process ends.
class ScratchFile {
public:
    ScratchFile() {
        std::error_code error;
        std::filesystem::path folder = "/dev/shm";
        if (!std::filesystem::is_directory(folder, error))
            folder = std::filesystem::temp_directory_path(error);
        path_ = (folder / ("qvt-fuzz-catalogue-" + std::to_string(std::random_device{}()) + ".err")).string();
    }
    ~ScratchFile() { std::remove(path_.c_str()); }

    bool Write(const std::uint8_t* data, std::size_t size) const {
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        if (file == nullptr) return false;
        const bool written = std::fwrite(data, 1, size, file) == size;
        return std::fclose(file) == 0 && written;
    }
    const char* Path() const { return path_.c_str(); }

private:
    std::string path_;
};

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFile scratch;
    if (!scratch.Write(data, size)) return 0;

    ErrorCatalogue catalogue;
    const int result = catalogue.Load(scratch.Path());
    Check(result == 0 || result == 1);

    for (std::size_t s = 0; s < catalogue.SectionCount(); ++s) {
        const CatalogueSection* section = catalogue.SectionAt(s);
        for (std::size_t other = 0; other < s; ++other)
            Check(catalogue.SectionAt(other)->Name() != section->Name());
        const std::string sectionName = platform::WideToAnsi(section->Name());
        for (std::size_t e = 0; e < section->EntryCount(); ++e) {
            const CatalogueEntry* entry = section->EntryAt(e);
            for (std::size_t other = 0; other < e; ++other)
                Check(section->EntryAt(other)->code != entry->code);
            bool ended = false;
            for (const char byte : entry->text) {
                Check(!ended || byte == '\0');
                ended = ended || byte == '\0';
            }
            Check(ended); // the last of the 256 bytes is always a zero
            Check(catalogue.Lookup(sectionName.c_str(), entry->code) == entry->text);
        }
    }
    return 0;
}
