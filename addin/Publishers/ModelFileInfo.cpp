/*
 * Reads a model's file data from the host once, when the object is built, and builds directory,
 * file name, type and path strings from it. When that read fails, every getter returns an empty
 * string.
 */
#include "addin/Publishers/ModelFileInfo.h"

CModelFileInfo::CModelFileInfo(ProMdl model) : model_(model) {
    // valid_ records whether ProMdlDataGet succeeded; on failure data_ keeps its zeroed state and
    // is never read.
    valid_ = ProMdlDataGet(model, &data_) == vexhost::kHostOk;
}

// The host of this platform has no devices: the ":" follows a device only.
std::u16string CModelFileInfo::GetDirectory() const {
    if (!valid_) return std::u16string();
    std::u16string directory;
    if (data_.device[0]) directory += std::u16string(data_.device) + u":";
    return directory + data_.path;
}

std::u16string CModelFileInfo::GetVersionedFileName() const {
    ProPath name = {0};
    if (!valid_ || ProPathCreate(nullptr, nullptr, data_.name, data_.type, data_.version, name) != vexhost::kHostOk)
        return std::u16string();
    return name;
}

std::u16string CModelFileInfo::GetBaseName() const {
    ProPath name = {0};
    // Passing no type and version 0 leaves both out, so only the model's name remains.
    if (!valid_ || ProPathCreate(nullptr, nullptr, data_.name, nullptr, 0, name) != vexhost::kHostOk)
        return std::u16string();
    return name;
}

std::u16string CModelFileInfo::GetBasePath() const { return valid_ ? GetDirectory() + GetBaseName() : std::u16string(); }

std::u16string CModelFileInfo::GetType() const { return valid_ ? std::u16string(data_.type) : std::u16string(); }

std::u16string CModelFileInfo::GetName() const { return valid_ ? std::u16string(data_.name) : std::u16string(); }
