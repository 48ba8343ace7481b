#include "addin/Publishers/ModelFileInfo.h"

CModelFileInfo::CModelFileInfo(ProMdl model) { valid_ = ProMdlDataGet(model, &data_) == vexhost::kHostOk; }

std::u16string CModelFileInfo::GetBasePath() const {
    if (!valid_) return std::u16string();
    std::u16string path;
    if (data_.device[0]) path += std::u16string(data_.device) + u":";
    path += data_.path;
    ProPath name = {0};
    if (ProPathCreate(nullptr, nullptr, data_.name, nullptr, 0, name) == vexhost::kHostOk) path += name;
    return path;
}

std::u16string CModelFileInfo::GetType() const { return valid_ ? std::u16string(data_.type) : std::u16string(); }

std::u16string CModelFileInfo::GetName() const { return valid_ ? std::u16string(data_.name) : std::u16string(); }
