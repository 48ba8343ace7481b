/*
 * Holds the process's single imaging session behind an atomic pointer: createSession builds it
 * once, getSession hands it to the rest of the library, and destroySession deletes it.
 * Construction publishes the pointer before it makes the run time, job manager and temporary
 * paging system, so objects built along the way already find the session. A paging-file failure is
 * turned into a FileIOException. Settings calls either store values or forward them to the job
 * manager and paging system, and the delay-load and direct-read paging systems are made on first
 * request. Codecs go into a growable pointer array that chooseCodec searches in two passes.
 */
#include "imra/IMRASession.h"

#include <cstdlib>

#include "imra/FileBackedPaging.h"
#include "imra/IMRAException.h"
#include "imra/TiledImage.h"
#include "imra/ProcessorInfo.h"
#include "imra/WindowsJobManager.h"
#include "imra/WindowsRunTime.h"
#include "imra/WindowsTempPagingSystem.h"
#include "imra/codecs/CorrelationFileLocatorInterface.h"
#include "imra/codecs/ImageFormatCodec.h"

namespace Imra {

namespace {

// Major, minor, third and fourth version numbers and the build, then the
// library's name and a build tag.
constexpr const char kVersionRecord[] = "3,0,1,1,0589,Imra,posix";

// The codec interface version this library implements.
constexpr const char kApiMajorText[] = "3";

// The codec array grows by this many entries each time it fills: the first addCodec makes room for
// 10, and the eleventh makes room for 20.
constexpr int32_t kCodecArrayGrowth = 10;

// The session's code for a paging file that could not be created.
int32_t fileIOCodeFor(int32_t pagingCode) {
    switch (pagingCode) {
    case 0:
        return 1;   // path not found
    case 1:
        return 3;   // access denied
    case 2:
        return 9;   // write protected
    default:
        return 10;
    }
}

}  // namespace

std::atomic<IMRASession*> IMRASession::s_current{nullptr};

IMRASession* IMRASession::createSession(const FileSpecifier& file, uint32_t sizeLow, int32_t sizeHigh) {
    if (IMRASession* current = s_current.load())
        return current;
    try {
        return new IMRASession(file, sizeLow, sizeHigh);
    } catch (...) {
        s_current = nullptr;
        throw;
    }
}

void IMRASession::destroySession() {
    // Deleting runs the destructor, which releases the members in its own order; the pointer is
    // cleared afterwards so getSession answers null.
    delete s_current.load();
    s_current = nullptr;
}

IMRASession* IMRASession::getSession() { return s_current.load(); }

IMRASession::IMRASession(const FileSpecifier& file, uint32_t sizeLow, int32_t sizeHigh)
    : _codecCount(0), _codecCapacity(0), _provider(nullptr), _monitor(nullptr), _descriptorRetention(1),
      _tileLoadingPolicy(0), _directTileReadDisabled(false) {
    // The registry is reset with 2147483647 as its largest id, which IdList carries but does not
    // check.
    _images.initialise(2147483647);
    // Objects made during construction already find the session.
    s_current = this;
    // The run time comes first because the session lock, and locks IdList makes while a session
    // exists, are created from it.
    _runTime.reset(new WindowsRunTime());
    _jobManager.reset(new WindowsJobManager());
    try {
        // A creation failure arrives as a TemporaryFilePagingSystemException pointer. It is
        // deleted here and replaced by a FileIOException with the mapped code; for example, paging
        // code 1 becomes 3.
        _pagingSystem.reset(new WindowsTempPagingSystem(file, *_runTime));
    } catch (TemporaryFilePagingSystemException* failure) {
        const int32_t code = fileIOCodeFor(failure->getCode());
        delete failure;
        throw new FileIOException("Unable to create temporary file", code);
    }
    // SIZE_HIGH gives the upper 32 bits and SIZE_LOW the lower: high 1 and low 0 give 4294967296
    // bytes. Zero, or a negative high word (which makes the value negative), sets no limit.
    const int64_t maximum =
        static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(sizeHigh)) << 32) | sizeLow);
    if (maximum > 0)
        _pagingSystem->setMaximumSize(0, sizeLow, sizeHigh);
    _sessionLock.reset(_runTime->newMutexLock());
    setupProcessorFlags();
}

IMRASession::~IMRASession() {
    // Members are released in this explicit order, with the job manager and paging system before
    // the run time; the image registry is destroyed last, after the lock.
    _jobManager.reset();
    _pagingSystem.reset();
    _delayLoad.reset();
    _directRead.reset();
    _locator.reset();
    _runTime.reset();
    _codecs.reset();
    _sessionLock.reset();
    _images.destroy();
}

bool IMRASession::addTemporaryFile(const FileSpecifier& file, int32_t maximumSize) {
    // The size is widened to 64 bits and split into words; a negative value sign-extends, so -1
    // gives low 0xFFFFFFFF and high -1. The count written back by the paging system is discarded.
    const int64_t size = maximumSize;
    int32_t count = 0;
    return getTemporaryPagingSystem()->addTemporaryFile(file, static_cast<uint32_t>(size),
                                                        static_cast<int32_t>(size >> 32), count);
}

int32_t IMRASession::setMemoryBudget(int32_t kilobytes) { return _jobManager->setMemoryBudget(kilobytes); }

int32_t IMRASession::getMemoryBudget() { return _jobManager->getMemoryBudget(); }

bool IMRASession::isCompatibleApiVersion(FormatCodecApiVersionInterface* version) {
    // The major number is compared with the text constant parsed by atoi, here 3; a null version
    // is never compatible.
    return version != nullptr && version->getApiMajor() == std::atoi(kApiMajorText);
}

bool IMRASession::addCodec(ImageFormatCodec* codec) {
    if (codec == nullptr)
        return false;
    int32_t major = 0;
    int32_t minor = 0;
    codec->getApiVersion(major, minor);
    // Only the major number must match; the minor number is read but not checked.
    if (major != std::atoi(kApiMajorText))
        return false;
    // When the array is full, a new array 10 entries larger is allocated and the old pointers are
    // copied; the codecs themselves are neither copied nor owned.
    if (_codecCount == _codecCapacity) {
        std::unique_ptr<ImageFormatCodec*[]> grown(new ImageFormatCodec*[_codecCapacity + kCodecArrayGrowth]);
        std::copy(_codecs.get(), _codecs.get() + _codecCount, grown.get());
        _codecs = std::move(grown);
        _codecCapacity += kCodecArrayGrowth;
    }
    _codecs[_codecCount++] = codec;
    return true;
}

int32_t IMRASession::getNumCodecs() { return _codecCount; }

ImageFormatCodec* IMRASession::getCodec(int32_t index) {
    // An index outside 0 to count minus 1 answers null instead of reading outside the array.
    return index >= 0 && index < _codecCount ? _codecs[index] : nullptr;
}

int32_t IMRASession::getCodecCapacity() { return _codecCapacity; }

CorrelationFileLocatorInterface* IMRASession::setCorrelationFileLocator(CorrelationFileLocatorInterface* locator) {
    // release gives up the old locator without deleting it, so the caller owns it from here; the
    // session owns the new one.
    CorrelationFileLocatorInterface* previous = _locator.release();
    _locator.reset(locator);
    return previous;
}

CorrelationFileLocatorInterface* IMRASession::getCorrelationFileLocator() { return _locator.get(); }

TemporaryFileProvider* IMRASession::setTemporaryFileProvider(TemporaryFileProvider* provider) {
    TemporaryFileProvider* previous = _provider;
    _provider = provider;
    // The provider is also handed to the paging system, which throws when there is none; _provider
    // has already been changed by then.
    getTemporaryPagingSystem()->setTemporaryFileProvider(provider);
    return previous;
}

TemporaryFileProvider* IMRASession::getTemporaryFileProvider() { return _provider; }

ProgressMonitor* IMRASession::setProgressMonitor(ProgressMonitor* monitor) {
    ProgressMonitor* previous = _monitor;
    _monitor = monitor;
    return previous;
}

ProgressMonitor* IMRASession::getProgressMonitor() { return _monitor; }

void IMRASession::setTileLoadingPolicy(int32_t policy) {
    // Any registered image blocks the change; the exception is thrown as IMRAException*.
    if (_images.getCount() > 0)
        throw static_cast<IMRAException*>(new IMRASettingsException("Must be called before loading any images", 0));
    _tileLoadingPolicy = policy;
}

int32_t IMRASession::getTileLoadingPolicy() { return _tileLoadingPolicy; }

void IMRASession::setDirectTileReadDisabled(bool disabled) { _directTileReadDisabled = disabled; }

bool IMRASession::isDirectTileReadEnabled() { return !_directTileReadDisabled; }

void IMRASession::setDescriptorRetention(int32_t policy) { _descriptorRetention = policy; }

int32_t IMRASession::getDescriptorRetention() { return _descriptorRetention; }

void IMRASession::releaseSourceFile(const Image& image) {
    // Only tiled representations have a source file to release; any other image returns without
    // taking the lock.
    auto* source = dynamic_cast<TiledImage*>(image.getRep());
    if (source == nullptr)
        return;
    // The lock is held for the whole release; the catch unlocks before rethrowing, so a throw
    // never leaves it held.
    _sessionLock->lock();
    try {
        source->releaseSourceFile(*this);
    } catch (...) {
        _sessionLock->unlock();
        throw;
    }
    _sessionLock->unlock();
}

DelayLoadPageSystem* IMRASession::getDelayLoadPagingSystem() {
    // call_once builds each system once, even with concurrent first callers. If the lambda throws
    // (here when there is no temporary paging system), the flag stays unset and the next call
    // tries again.
    std::call_once(_delayLoadMade, [this] { _delayLoad.reset(new DelayLoadPageSystem(getTemporaryPagingSystem())); });
    return _delayLoad.get();
}

DirectReadPagingSystem* IMRASession::getDirectReadPagingSystem() {
    std::call_once(_directReadMade, [this] { _directRead.reset(new DirectReadPagingSystem()); });
    return _directRead.get();
}

int32_t IMRASession::getVersion(int32_t& major, int32_t& minor, int32_t& third, int32_t& fourth, int32_t& build) {
    // Each field takes atoi of the text up to the next comma, then skips past it. With this
    // record: major 3, minor 0, third 1, fourth 1, build 589 (the leading zero is dropped). Fields
    // after the fifth are not read.
    int32_t* const fields[] = {&major, &minor, &third, &fourth, &build};
    const char* text = kVersionRecord;
    for (int32_t* field : fields) {
        *field = std::atoi(text);
        while (*text != 0 && *text != ',')
            ++text;
        if (*text == ',')
            ++text;
    }
    return build;
}

WindowsTempPagingSystem* IMRASession::getTemporaryPagingSystem() {
    if (!_pagingSystem)
        throw new SystemException("Invalid Page Volume", 2);
    return _pagingSystem.get();
}

WindowsRunTime* IMRASession::getRunTime() { return _runTime.get(); }

WindowsJobManager* IMRASession::getJobManager() { return _jobManager.get(); }

// The registry key is the IdList id; a freed id is reused before a new one is issued.
int32_t IMRASession::registerImage(ImageRep* image) { return _images.add(image); }

void IMRASession::unregisterImage(ImageRep* image) { _images.removeItem(image); }

int32_t IMRASession::getNumImages() { return _images.getCount(); }

// Index 0 is the most recently registered image, because new nodes go on the head of the list.
ImageRep* IMRASession::getImage(int32_t index) { return static_cast<ImageRep*>(_images.getItem(index)); }

int32_t IMRASession::chooseCodec(const FileSpecifier& file, ImageFormatCodec*& codec) {
    // With no codecs the answer is "not this format" and CODEC is left untouched.
    if (_codecCount == 0)
        return kIdentifyNotThisFormat;
    CorrelationFileLocatorInterface* locator = _locator.get();
    int32_t answer = kIdentifyNotThisFormat;
    for (int32_t i = 0; i < _codecCount; ++i) {
        // Value 0 marks first-pass codecs and the later loops take only value 1, so a codec
        // reporting any other value is never asked.
        if (_codecs[i]->isSecondaryIdentify() != 0)
            continue;
        answer = _codecs[i]->identify(file, locator);
        if (answer != kIdentifyNotThisFormat) {
            codec = _codecs[i];
            return answer;
        }
    }
    // Codecs whose formats carry no signature are asked last: a readable
    // answer first, then an unsupported one.
    for (const int32_t wanted : {kIdentifyReadable, kIdentifyUnsupported}) {
        for (int32_t i = 0; i < _codecCount; ++i) {
            if (_codecs[i]->isSecondaryIdentify() != 1)
                continue;
            // Each second-pass codec is asked once per wanted answer, so a codec that answers
            // neither is asked twice.
            answer = _codecs[i]->identify(file, locator);
            if (answer == wanted) {
                codec = _codecs[i];
                return answer;
            }
        }
    }
    // When nothing matched, this is the last second-pass codec's answer, or "not this format" when
    // there are no second-pass codecs.
    return answer;
}

}  // namespace Imra
