#include "addin/Publishers/ModelGeometryWriter.h"

#include <cstring>

#include "addin/Publishers/HostDataExtraction.h"

CModelGeometryWriter::CModelGeometryWriter(ProMdl model, RVXToolkit::RVXSegment* segment,
                                           CGeometryWriterSource* publisher, int mode, const ProAsmcomppath* path)
    : model_(model), segment_(segment), publisher_(publisher), mode_(mode) {
    if (path != nullptr) {
        path_ = *path;
        hasPath_ = true;
    }
}

int CModelGeometryWriter::Write(CGeometryWriterSource* publisher) {
    if (publisher == nullptr) return 1;
    return WriteSolid(model_);
}

int CModelGeometryWriter::WriteSolid(ProMdl) { return 0; }
int CModelGeometryWriter::WriteFeatureItems(ProMdl, GeometryItemLists&, const float*) { return 0; }
int CModelGeometryWriter::WriteObjectProperties(ProMdl, RVXToolkit::RVXSegment*, const PublishOptions*) { return 0; }
