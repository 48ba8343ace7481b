/*
 * Supplies a scripted codec and an empty locator for session tests. FakeCodec answers identify
 * with a score fixed at construction. It records each path it is asked about and the locator it
 * was handed, and when several codecs share one log vector it appends its name, so a test sees the
 * order they were asked in. Its name answers every text query, version queries are counted,
 * canEncode refuses, and every open call returns null. FakeLocator finds nothing and sets a
 * caller-owned flag on destruction, so a test can check that it was deleted.
 */
#pragma once

// A codec made of answers set by the test, for the session's registration
// and codec choice, and a reader, frame and writer that only count calls.

#include <string>
#include <vector>

#include "imra/codecs/CorrelationFileLocatorInterface.h"
#include "imra/codecs/DataStreamInterface.h"
#include "imra/codecs/ImageFormatCodec.h"
#include "imra/codecs/ReadImageFileInterface.h"
#include "imra/codecs/RowIteratorInterface.h"
#include "imra/codecs/WriteImageFileInterface.h"

namespace imratest {

class FakeReadFile;

class FakeCodec : public Imra::ImageFormatCodec, public Imra::ImageFormatCodecStreamingInterface {
public:
    FakeCodec(std::string name, int32_t answer, int32_t secondPass = 0, int32_t apiMajor = 3)
        : name(std::move(name)), answer(answer), secondPass(secondPass), apiMajor(apiMajor) {}

    int32_t getCodecVersion(int32_t& major, int32_t& minor, int32_t& build) override {
        major = 1;
        minor = 0;
        build = 589;
        return build;
    }
    void getApiVersion(int32_t& major, int32_t& minor) override {
        // Counted so a test can see how often the session asked; apiMajor lets the test choose the
        // major reported.
        ++versionQueries;
        major = apiMajor;
        minor = 0;
    }
    int32_t getCapabilities() override { return Imra::kCodecReadsFiles | Imra::kCodecWritesFiles; }
    bool canCreateFile(const Imra::FileSpecifier&) override { return false; }
    // Returned exactly as set at construction.
    int32_t isSecondaryIdentify() override { return secondPass; }
    int32_t queryFlagOne() override { return 0; }
    int32_t queryFlagTwo() override { return 0; }
    bool supportsFeature(int32_t feature) override { return feature == Imra::kStreamingFeature; }
    bool supportsProperty(int32_t, const Imra::StringBuffer*) override { return false; }
    int32_t getFileTypeCount() override { return 1; }
    bool getFileTypeText(int32_t, Imra::StringBuffer& text) override { return named(text); }
    bool getName(Imra::StringBuffer& text) override { return named(text); }
    bool getDescription(Imra::StringBuffer& text) override { return named(text); }
    bool getNoticeText(Imra::StringBuffer& text) override { return named(text); }
    // Records the path, and the name when a shared log is set, before returning the fixed answer.
    // The locator is only stored, not owned, so a test can compare it with the one it passed.
    int32_t identify(const Imra::FileSpecifier& file, Imra::CorrelationFileLocatorInterface* locator) override {
        identified.push_back(Imra::textOf(file.getPath()));
        if (log != nullptr)
            log->push_back(name);
        lastLocator = locator;
        return answer;
    }
    bool canEncode(const Imra::DataModel&, int32_t, int32_t) override { return false; }
    Imra::ReadImageFileInterface* openReadFile(const Imra::FileSpecifier&,
                                               Imra::CorrelationFileLocatorInterface*) override {
        return nullptr;
    }
    Imra::ReadImageFileInterface* openReadFile(const Imra::FileSpecifier&) override { return nullptr; }
    Imra::WriteImageFileInterface* openWriteFile() override { return nullptr; }
    Imra::ReadImageFileInterface* openReadFile(Imra::ReadImageFileInterface&) override { return nullptr; }
    Imra::ReadImageFileInterface* openReadStream(Imra::DataStreamInterface*) override { return nullptr; }
    Imra::WriteImageFileInterface* openWriteStream(Imra::DataStreamInterface*) override { return nullptr; }

    std::string name;
    int32_t answer;
    int32_t secondPass;
    int32_t apiMajor;
    int versionQueries = 0;
    std::vector<std::string> identified;
    std::vector<std::string>* log = nullptr;  // shared by several codecs: the order they were asked in
    Imra::CorrelationFileLocatorInterface* lastLocator = nullptr;

private:
    bool named(Imra::StringBuffer& text) {
        // The length is size plus one, counting the terminating null that c_str supplies.
        text.setData(static_cast<int32_t>(name.size() + 1), name.c_str(), Imra::StringBuffer::kAscii);
        return true;
    }
};

// A locator that finds nothing and records that it was destroyed.
class FakeLocator : public Imra::CorrelationFileLocatorInterface {
public:
    // destroyed points at a flag the test owns; with null, nothing is recorded.
    explicit FakeLocator(bool* destroyed = nullptr) : _destroyed(destroyed) {}
    ~FakeLocator() override {
        if (_destroyed != nullptr)
            *_destroyed = true;
    }
    bool find(Imra::ImageFormatCodec*, const Imra::FileSpecifier&, const Imra::StringBuffer&,
              Imra::FileSpecifier&) override {
        return false;
    }
    bool findReferencedImage(Imra::ImageFormatCodec*, const Imra::FileSpecifier&, const Imra::FileSpecifier&,
                             Imra::FileSpecifier&) override {
        return false;
    }

private:
    bool* _destroyed;
};

}  // namespace imratest
