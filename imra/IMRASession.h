#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "imra/ClientInterfaces.h"
#include "imra/FileName.h"
#include "imra/IdList.h"

namespace Imra {

class CorrelationFileLocatorInterface;
class DelayLoadPageSystem;
class DirectReadPagingSystem;
class FormatCodecApiVersionInterface;
class Image;
class ImageFormatCodec;
class ImageRep;
class MutexLock;
class WindowsJobManager;
class WindowsRunTime;
class WindowsTempPagingSystem;

// The library-wide settings a client sees.
class IMRASettingsInterface {
public:
    // Adds a paging file of at most MAXIMUM_SIZE bytes (0: no limit).
    virtual bool addTemporaryFile(const FileSpecifier& file, int32_t maximumSize) = 0;
    // Kilobytes; 0 asks for a default from the machine's memory. Answers
    // the job manager's high mark in 16 KB units.
    virtual int32_t setMemoryBudget(int32_t kilobytes) = 0;
    virtual int32_t getMemoryBudget() = 0;
    virtual bool isCompatibleApiVersion(FormatCodecApiVersionInterface* version) = 0;
    // Registers a codec written against the library's codec interface
    // version; the caller keeps ownership and keeps it alive.
    virtual bool addCodec(ImageFormatCodec* codec) = 0;
    virtual int32_t getNumCodecs() = 0;
    virtual ImageFormatCodec* getCodec(int32_t index) = 0;
    // Installs a locator the session owns; answers the previous one, which
    // the caller takes back.
    virtual CorrelationFileLocatorInterface* setCorrelationFileLocator(CorrelationFileLocatorInterface* locator) = 0;
    virtual TemporaryFileProvider* setTemporaryFileProvider(TemporaryFileProvider* provider) = 0;
    virtual ProgressMonitor* setProgressMonitor(ProgressMonitor* monitor) = 0;
    // 2 reads whole images into tiles at once; other values let large
    // images load their tiles lazily. Throws IMRASettingsException (as
    // IMRAException*) once an image exists.
    virtual void setTileLoadingPolicy(int32_t policy) = 0;
    virtual int32_t getTileLoadingPolicy() = 0;
    virtual void setDirectTileReadDisabled(bool disabled) = 0;
    virtual bool isDirectTileReadEnabled() = 0;
    // 1 images keep their own file read descriptor; 2 only when the frame
    // reads sub-sampled; other values none.
    virtual void setDescriptorRetention(int32_t policy) = 0;
    virtual int32_t getDescriptorRetention() = 0;
    // Makes every tiled image that reads from IMAGE's source independent of
    // its file.
    virtual void releaseSourceFile(const Image& image) = 0;
    // Fills the library version; answers the build number.
    virtual int32_t getVersion(int32_t& major, int32_t& minor, int32_t& third, int32_t& fourth, int32_t& build) = 0;
    virtual ~IMRASettingsInterface() = default;
};

// The one imaging session of the process: the run time, the job manager and
// the temporary paging system, the registered codecs and their choice, the
// registry of live images, and the settings. Everything else reaches it
// through getSession.
class IMRASession : public IMRASettingsInterface {
public:
    // The session, made on the first call on the temporary paging file FILE
    // with a maximum size of SIZE_HIGH:SIZE_LOW bytes (above 0: a limit);
    // later calls answer it and ignore their arguments. Throws
    // FileIOException "Unable to create temporary file" (by pointer) when the
    // paging file cannot be created: code 1 path not found, 3 access denied
    // (an existing name or a symbolic link included), 9 write protected, 10
    // any other failure.
    static IMRASession* createSession(const FileSpecifier& file, uint32_t sizeLow, int32_t sizeHigh);
    static void destroySession();
    static IMRASession* getSession();

    IMRASession(const IMRASession&) = delete;
    IMRASession& operator=(const IMRASession&) = delete;
    ~IMRASession() override;

    bool addTemporaryFile(const FileSpecifier& file, int32_t maximumSize) override;
    int32_t setMemoryBudget(int32_t kilobytes) override;
    int32_t getMemoryBudget() override;
    bool isCompatibleApiVersion(FormatCodecApiVersionInterface* version) override;
    bool addCodec(ImageFormatCodec* codec) override;
    int32_t getNumCodecs() override;
    ImageFormatCodec* getCodec(int32_t index) override;
    CorrelationFileLocatorInterface* setCorrelationFileLocator(CorrelationFileLocatorInterface* locator) override;
    TemporaryFileProvider* setTemporaryFileProvider(TemporaryFileProvider* provider) override;
    ProgressMonitor* setProgressMonitor(ProgressMonitor* monitor) override;
    void setTileLoadingPolicy(int32_t policy) override;
    int32_t getTileLoadingPolicy() override;
    void setDirectTileReadDisabled(bool disabled) override;
    bool isDirectTileReadEnabled() override;
    void setDescriptorRetention(int32_t policy) override;
    int32_t getDescriptorRetention() override;
    void releaseSourceFile(const Image& image) override;
    int32_t getVersion(int32_t& major, int32_t& minor, int32_t& third, int32_t& fourth, int32_t& build) override;

    CorrelationFileLocatorInterface* getCorrelationFileLocator();
    TemporaryFileProvider* getTemporaryFileProvider();
    ProgressMonitor* getProgressMonitor();
    // Throws SystemException "Invalid Page Volume" code 2 (by pointer)
    // without one.
    WindowsTempPagingSystem* getTemporaryPagingSystem();
    // The paging systems over image files, made on first request.
    DelayLoadPageSystem* getDelayLoadPagingSystem();
    DirectReadPagingSystem* getDirectReadPagingSystem();
    WindowsRunTime* getRunTime();
    WindowsJobManager* getJobManager();
    // Room in the codec array, which grows ten entries at a time.
    int32_t getCodecCapacity();

    // The image registry. Registering answers the image's registry key.
    int32_t registerImage(ImageRep* image);
    void unregisterImage(ImageRep* image);
    int32_t getNumImages();
    ImageRep* getImage(int32_t index);

    // Chooses the codec for FILE: first every first-pass codec in
    // registration order (the first answer other than "not this format"
    // wins), then the second-pass codecs for a readable answer, then for an
    // unsupported one. Answers the identification result; CODEC is set only
    // when one was chosen.
    int32_t chooseCodec(const FileSpecifier& file, ImageFormatCodec*& codec);

private:
    IMRASession(const FileSpecifier& file, uint32_t sizeLow, int32_t sizeHigh);

    static std::atomic<IMRASession*> s_current;

    // The run time is declared first so that it outlives everything that
    // works through it.
    std::unique_ptr<WindowsRunTime> _runTime;
    std::unique_ptr<WindowsJobManager> _jobManager;
    std::unique_ptr<WindowsTempPagingSystem> _pagingSystem;
    std::unique_ptr<ImageFormatCodec*[]> _codecs;
    int32_t _codecCount;
    int32_t _codecCapacity;
    std::unique_ptr<CorrelationFileLocatorInterface> _locator;
    TemporaryFileProvider* _provider;
    ProgressMonitor* _monitor;
    IdList _images;
    int32_t _descriptorRetention;
    int32_t _tileLoadingPolicy;
    bool _directTileReadDisabled;
    std::unique_ptr<MutexLock> _sessionLock;
    std::once_flag _delayLoadMade;
    std::unique_ptr<DelayLoadPageSystem> _delayLoad;
    std::once_flag _directReadMade;
    std::unique_ptr<DirectReadPagingSystem> _directRead;
};

}  // namespace Imra
