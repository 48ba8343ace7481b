// Opens the input as a ZIP archive, builds its index and walks its central
// directory. Any input must end in an archive, a null result or an RVXCore
// exception: never a crash, a hang or an allocation beyond what the input
// can describe.
#include <cstddef>
#include <cstdint>

#include "rvxcore/RVXBufferInputStream.h"
#include "rvxcore/RVXException.h"
#include "rvxcore/zip/Unzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace RVXCore;
    RVXBufferInputStream stream(data, size);
    UnzArchive* archive = nullptr;
    try {
        archive = unzOpenArchiveStream(&stream);
    } catch (const RVXException&) {
        return 0;
    }
    if (!archive) return 0;
    UnzArchiveInfo info;
    unzGetArchiveInfo(archive, &info);
    for (size_t i = 0; i < unzIndexCount(archive); ++i) (void)unzIndexItem(archive, i)->name.size();
    char name[300];
    UnzEntryInfo entry;
    for (int r = unzGoToFirstEntry(archive); r == UNZ_OK; r = unzGoToNextEntry(archive))
        unzGetCurrentEntryInfo(archive, &entry, name, sizeof name);
    unzCloseArchive(archive);
    return 0;
}
