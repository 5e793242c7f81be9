#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/FileStream.h"

// A file fetched by the HTTP client's download operation and held in memory.
// `verified` is true only when it arrived over HTTPS with the peer's
// certificate verified; only such files may be written into the work
// directory as updates.
struct DownloadedFile
{
    std::string body;
    bool verified = false;
};
using DownloadedFilePtr = std::shared_ptr<const DownloadedFile>;

// The system's view of its files: every read of a resource and every write
// into the write directory goes through PhysFS, which merges the mounted
// directories and archives into one virtual tree of paths beginning with "/".
// Virtual paths never leave the mounted entries: PhysFS refuses ".." and
// native absolute paths, and every access here goes through it.
//
// Threads: the search path, the write directory and the seams are changed on
// the main thread at start-up and afterwards on the Lua thread only. Reads
// (readFileContents, readFileStream, openFile, fileExists, resolvePath) may
// come from any thread; PhysFS serialises its own state.
class ResourceManager
{
public:
    using StringMap = std::unordered_map<std::string, std::string>;
    // Looks a download up by its name without a leading "/"; null when the
    // HTTP client holds none. Filled by the HTTP client.
    using DownloadLookup = std::function<DownloadedFilePtr(const std::string& name)>;
    // The directory of the script running on the calling thread ("" when none
    // runs, or when called from another thread). Filled by the Lua engine.
    using SourcePathProvider = std::function<std::string()>;
    // Whether the calling thread is filling a draw pool (such a thread must
    // not touch Lua). Filled by the draw-pool manager.
    using DrawingThreadQuery = std::function<bool()>;

    // PHYSFS_init with the program's first argument, symbolic links allowed.
    void init(const char* argv0);
    // PHYSFS_deinit; afterwards no operation may be used.
    void terminate();

    void setDownloadLookup(DownloadLookup lookup) { m_downloadLookup = std::move(lookup); }
    void setSourcePathProvider(SourcePathProvider provider) { m_sourcePathProvider = std::move(provider); }
    void setDrawingThreadQuery(DrawingThreadQuery query) { m_drawingThreadQuery = std::move(query); }
    // The application's organization and compact name (defaults "zavo" and
    // "zantor"), used for the per-user directory and the work-directory search.
    void setApplicationNames(std::string organization, std::string compactName);
    const std::string& getCompactName() const { return m_compactName; }

    // Start-up: both run on the main thread before the application starts.
    bool discoverWorkDir(const std::string& existentFile);
    bool launchNewerExecutable(const std::vector<std::string>& args);

    // Search path and write directory.
    bool addSearchPath(const std::string& path, bool pushFront = false);
    bool removeSearchPath(const std::string& path);
    std::deque<std::string> getSearchPaths() const { return m_searchPaths; }
    bool setWriteDir(const std::string& writeDir, bool create = false);
    bool setupUserWriteDir(const std::string& appWriteDirName);
    void searchAndAddPackages(const std::string& packagesDir, const std::string& packageExt);
    std::string getWorkDir() const { return m_workDir; }
    std::string getWriteDir() const { return m_writeDir; }
    std::string getUserDir() const;

    const std::filesystem::path& getExecutablePath() const { return m_executablePath; }
    void setExecutablePath(const std::filesystem::path& path) { m_executablePath = path; }

    // Paths.
    std::string resolvePath(const std::string& path) const;
    std::string guessFilePath(const std::string& filename, const std::string& type) const;
    bool isFileType(const std::string& filename, const std::string& type) const;
    std::string getFileName(const std::string& path) const;
    std::string getRealDir(const std::string& path) const;
    std::string getRealPath(const std::string& path) const;
    int64_t getFileTime(const std::string& path) const;

    // Existence, reading, writing.
    bool fileExists(const std::string& fileName) const;
    bool directoryExists(const std::string& directoryName) const;
    std::string readFileContents(const std::string& fileName) const;
    void readFileStream(const std::string& fileName, std::iostream& out) const;
    FileStreamPtr openFile(const std::string& fileName) const;
    FileStreamPtr createFile(const std::string& fileName) const;
    bool writeFileContents(const std::string& fileName, const std::string& data) const;
    bool writeFileContents(const std::string& fileName, const void* data, uint32_t size, bool createDirectory) const;
    // Writes a file of the write directory through a temporary file beside
    // it, renamed over the old file once every byte is written and the
    // temporary file closed; a failure throws stdext::exception with the
    // reason and leaves the old file as it was. writeFileContents logs that
    // reason instead.
    void replaceFileContents(const std::string& fileName, std::string_view data) const;
    bool makeDir(const std::string& directory) const;
    bool deleteFile(const std::string& fileName) const;

    // Listings.
    std::vector<std::string> listDirectoryFiles(const std::string& directoryPath, bool fullPath = false,
                                                bool raw = false, bool recursive = false) const;
    std::vector<std::string> getDirectoryFiles(const std::string& path, bool filenameOnly, bool recursive);

    // Checksums and updates.
    std::string fileChecksum(const std::string& path);
    StringMap filesChecksums() const;
    std::string selfChecksum();
    void updateFiles(const std::set<std::string>& files);
    void updateExecutable(std::string fileName);
    std::string createArchive(const StringMap& files) const;
    StringMap decompressArchive(const std::string& dataOrPath) const;

    // The record of program files this program wrote (their SHA-256), kept in
    // the per-user directory of the default names: start-up reads it before
    // any script has named the application, so the names the scripts choose
    // must not move it. A newer copy of the program is started only when its
    // digest matches.
    std::string executableRecordPath() const;
    bool recordExecutable(const std::filesystem::path& file) const;
    bool isRecordedExecutable(const std::filesystem::path& file) const;

    // Writes a real file through a temporary file in the same folder: every
    // write checked, fsync, the mode set, then renamed into place. Without
    // `replace` an existing file is kept and the call fails with EEXIST.
    static bool saveFileAtomically(const std::filesystem::path& file, std::string_view data, unsigned mode,
                                   bool replace = true);

private:
    DownloadedFilePtr findDownload(const std::string& name) const;
    bool mount(const std::string& path, bool pushFront) const;
    void restoreWriteDir() const;

    std::string m_workDir;
    std::string m_writeDir;
    std::filesystem::path m_executablePath;
    std::deque<std::string> m_searchPaths;

    static constexpr const char* DefaultOrganizationName = "zavo";
    static constexpr const char* DefaultCompactName = "zantor";
    static std::string prefDir(const std::string& organization, const std::string& compactName);

    std::string m_organizationName = DefaultOrganizationName;
    std::string m_compactName = DefaultCompactName;

    DownloadLookup m_downloadLookup;
    SourcePathProvider m_sourcePathProvider;
    DrawingThreadQuery m_drawingThreadQuery;

    StringMap m_checksumCache;
    std::string m_selfChecksum;
};

// PhysFS's text for its last error code.
std::string physfsLastError();

extern ResourceManager g_resources;
