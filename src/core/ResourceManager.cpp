/*
 * Gives the program one virtual file tree over PhysFS, and writes, records and starts updated
 * copies of the program. Names below /downloads are first looked up through a callback; the rest
 * go through resolvePath to PhysFS. init must run before the other calls, and discoverWorkDir sets
 * m_workDir, where updateFiles and updateExecutable put their files. m_searchPaths and m_writeDir
 * repeat state that PhysFS holds, so a change to one side needs the same change to the other.
 * updateExecutable stores the digest of each copy in a per-user record, which
 * launchNewerExecutable consults before starting or deleting a copy.
 */
#include "core/ResourceManager.h"

#include "core/Logger.h"
#include "stdext/system.h"
#include "core/Crypt.h"
#include "stdext/exception.h"
#include "stdext/format.h"

#include <physfs.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <iostream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "core/StartupOrder.h"

ResourceManager g_resources ZANTOR_STARTUP(Resources);

namespace fs = std::filesystem;

namespace {

// Files fetched by the HTTP client are served from memory below this prefix,
// both for existence checks and for reads. Ten characters.
constexpr std::string_view downloadsPrefix = "/downloads";

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    // The size test comes first because the subtraction is unsigned and would wrap for a text
    // shorter than the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Reads a whole PhysFS file. Files of 2 GiB or more and files whose length
// PhysFS cannot tell are refused; a short read is a failure.
enum class ReadResult { Ok, OpenFailed, BadLength, ReadFailed };

ReadResult readWholeFile(const std::string& path, std::string& out)
{
    PHYSFS_File* file = PHYSFS_openRead(path.c_str());
    if(!file)
        return ReadResult::OpenFailed;
    const PHYSFS_sint64 length = PHYSFS_fileLength(file);
    // A length of -1 means PhysFS does not know it. The test also comes before the buffer is
    // sized, so an absurd length never leads to an allocation.
    if(length < 0 || length > INT32_MAX) {
        PHYSFS_close(file);
        return ReadResult::BadLength;
    }
    out.assign(static_cast<size_t>(length), '\0');
    // An empty file skips the read and counts as a success with an empty string.
    const PHYSFS_sint64 read = length ? PHYSFS_readBytes(file, out.data(), static_cast<PHYSFS_uint64>(length)) : 0;
    PHYSFS_close(file);
    if(read != length) {
        out.clear();
        return ReadResult::ReadFailed;
    }
    return ReadResult::Ok;
}

// The key of a program file name: its stem up to the first "-", lower-cased.
std::string programKey(const fs::path& file)
{
    std::string stem = file.stem().string();
    const auto dash = stem.find('-');
    // "Client-1700000000" becomes "client", and so does "client-1700000000-1700000500", the name
    // an updated copy gets when it is updated in turn. All generations of one program therefore
    // share a key.
    if(dash != std::string::npos)
        stem.resize(dash);
    // The cast to unsigned char is needed: tolower is undefined for negative values, which bytes
    // above 127 have where char is signed.
    for(auto& c : stem)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return stem;
}

bool samePath(const fs::path& a, const fs::path& b)
{
    // Compares the spelling only: no links are followed and "a/./b" differs from "a/b".
    // launchNewerExecutable can rely on it because its entries are listed from the executable's
    // own parent path and so are spelled alike.
    std::string x = a.string(), y = b.string();
    std::replace(x.begin(), x.end(), '\\', '/');
    std::replace(y.begin(), y.end(), '\\', '/');
    return x == y;
}

// A whole real file; false when it cannot be opened or read.
bool readRealFile(const fs::path& file, std::string& out)
{
    std::ifstream in(file, std::ios::binary);
    if(!in)
        return false;
    std::ostringstream contents;
    contents << in.rdbuf();
    // Only the input stream is tested. For an empty file the << above sets the fail bit of
    // contents, not of in, so the result is an empty string and true.
    if(in.bad())
        return false;
    out = contents.str();
    return true;
}

std::string lowerHexDigest(const fs::path& file)
{
    std::string contents;
    // An empty result means the file could not be read. It never equals a recorded digest, as
    // readExecutableRecord keeps only those of 64 characters.
    return readRealFile(file, contents) ? Crypt::sha256Hex(contents) : std::string();
}

// Names from outside (downloads to be written into the work directory) must
// stay inside it: no absolute names, no ".." component.
bool isSafeRelativeName(const std::string& name)
{
    // Judges the spelling alone: "data/a.dat" passes, while "/a.dat", "data/../../a.dat" and
    // "data\a.dat" are refused. Links on the disk are not seen here; updateFiles asks isInside for
    // that.
    if(name.empty() || name.front() == '/' || name.front() == '\\')
        return false;
    const fs::path path(name);
    if(path.is_absolute() || path.has_root_name())
        return false;
    for(const auto& part : path)
        if(part == "..")
            return false;
    return name.find('\\') == std::string::npos;
}

bool isInside(const fs::path& dir, const fs::path& file)
{
    std::error_code ec;
    // weakly_canonical follows links in the part of the path that exists and only tidies the rest,
    // so a target not yet written can be judged as well. A path that cannot be resolved counts as
    // outside.
    const fs::path base = fs::weakly_canonical(dir, ec);
    if(ec)
        return false;
    const fs::path target = fs::weakly_canonical(file, ec);
    if(ec)
        return false;
    auto b = base.begin(), t = target.begin();
    // Compared component by component: "/work2/a" is not inside "/work", although its text begins
    // the same way.
    for(; b != base.end(); ++b, ++t) {
        if(b->empty() && std::next(b) == base.end())
            break; // trailing separator
        if(t == target.end() || *b != *t)
            return false;
    }
    // Something has to be left after the base, so "/work" does not count as inside "/work".
    return t != target.end();
}

} // namespace

std::string physfsLastError()
{
    // PhysFS clears its error code when it is read. Ask once, right after the failed call, and
    // keep the text if other PhysFS calls follow before it is used.
    const char* text = PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
    return text ? text : "";
}

void ResourceManager::init(const char* argv0)
{
    PHYSFS_init(argv0);
    // PhysFS ignores symbolic links unless told otherwise, so linked files and folders would seem
    // to be missing.
    PHYSFS_permitSymbolicLinks(1);
}

void ResourceManager::terminate() { PHYSFS_deinit(); }

void ResourceManager::setApplicationNames(std::string organization, std::string compactName)
{
    m_organizationName = std::move(organization);
    m_compactName = std::move(compactName);
}

DownloadedFilePtr ResourceManager::findDownload(const std::string& name) const
{
    if(!m_downloadLookup)
        return nullptr;
    // The callback gets names without the leading slash: for "/downloads/a.png" the callers cut
    // the prefix, and "/a.png" becomes "a.png" here. Null stands both for no callback and for no
    // such download.
    return m_downloadLookup(!name.empty() && name.front() == '/' ? name.substr(1) : name);
}

bool ResourceManager::mount(const std::string& path, bool pushFront) const
{
    // The last argument of PHYSFS_mount means append, hence the reversed values. The null mount
    // point puts the contents at the root of the virtual tree.
    return PHYSFS_mount(path.c_str(), nullptr, pushFront ? 0 : 1) != 0;
}

// --- search path and write directory ------------------------------------------

bool ResourceManager::addSearchPath(const std::string& path, bool pushFront)
{
    // Tries the path as given, then below each path already added. The two texts are joined as
    // they stand, so "/opt/app/" and "mods" give "/opt/app/mods", and one of them has to bring the
    // slash. What is stored is the text that was really mounted, which is also what
    // removeSearchPath needs.
    std::string entry;
    if(mount(path, pushFront))
        entry = path;
    else {
        for(const auto& searchPath : m_searchPaths) {
            const std::string candidate = searchPath + path;
            if(mount(candidate, pushFront)) {
                entry = candidate;
                break;
            }
        }
        if(entry.empty())
            return false;
    }
    if(pushFront)
        m_searchPaths.push_front(entry);
    else
        m_searchPaths.push_back(entry);
    return true;
}

bool ResourceManager::removeSearchPath(const std::string& path)
{
    if(!PHYSFS_unmount(path.c_str()))
        return false;
    const auto it = std::find(m_searchPaths.begin(), m_searchPaths.end(), path);
    if(it != m_searchPaths.end())
        m_searchPaths.erase(it);
    return true;
}

bool ResourceManager::setWriteDir(const std::string& writeDir, bool)
{
    if(!PHYSFS_setWriteDir(writeDir.c_str())) {
        // Read before restoreWriteDir, whose own PhysFS call could replace the error.
        const std::string error = physfsLastError();
        // PhysFS drops its write directory when a new one is refused: put the
        // previous one back so that the member and PhysFS agree.
        restoreWriteDir();
        g_logger.error(stdext::format_string("Unable to set write directory '%s': %s", writeDir, error));
        return false;
    }
    // The old write directory leaves the search path with the change. The new one is added at the
    // back, so files of the same name in other mounts are found before the ones written here.
    if(!m_writeDir.empty())
        removeSearchPath(m_writeDir);
    m_writeDir = writeDir;
    // A failure is only logged and the result stays true: files can be written, though they will
    // not be found through the search path.
    if(!addSearchPath(writeDir, false))
        g_logger.error(stdext::format_string("Unable to add write '%s' directory to search path", writeDir));
    return true;
}

bool ResourceManager::setupUserWriteDir(const std::string& appWriteDirName)
{
    const std::string userDir = getUserDir();
    const std::string dirName = userDir + appWriteDirName;
    // Works only if the directory already exists. Otherwise the next test makes its parent the
    // write directory, since PhysFS creates folders only below that, and makes the folder there.
    // Both tests change PhysFS's write directory behind m_writeDir, so every way out goes through
    // setWriteDir or restoreWriteDir.
    if(PHYSFS_setWriteDir(dirName.c_str()))
        return setWriteDir(dirName);
    if(PHYSFS_setWriteDir(userDir.c_str()) && PHYSFS_mkdir(appWriteDirName.c_str()))
        return setWriteDir(dirName);
    const std::string error = physfsLastError();
    restoreWriteDir();
    g_logger.error(stdext::format_string("Unable to create write directory '%s': %s", dirName, error));
    return false;
}

void ResourceManager::restoreWriteDir() const
{
    // Null leaves PhysFS without a write directory, the state that matches an empty m_writeDir.
    PHYSFS_setWriteDir(m_writeDir.empty() ? nullptr : m_writeDir.c_str());
}

void ResourceManager::searchAndAddPackages(const std::string& packagesDir, const std::string& packageExt)
{
    const auto names = listDirectoryFiles(packagesDir, false, false, false);
    // Visited backwards and each put in front: the alphabetically first
    // package ends up searched first.
    for(auto it = names.rbegin(); it != names.rend(); ++it) {
        if(!endsWith(*it, packageExt))
            continue;
        // The real directory PhysFS names is the mounted entry holding the
        // folder, so the folder's own path below it is added.
        std::string folder = resolvePath(packagesDir).substr(1);
        if(!folder.empty() && folder.back() != '/')
            folder += '/';
        // With "/packages" found in the mount "/opt/game", the package "a.zip" becomes
        // "/opt/game/packages/a.zip". For "/" the folder is empty and no second slash is added.
        const std::string package = getRealDir(packagesDir) + "/" + folder + *it;
        if(!addSearchPath(package, true))
            g_logger.error(stdext::format_string("Unable to read package '%s': %s", package, physfsLastError()));
    }
}

std::string ResourceManager::getUserDir() const { return prefDir(m_organizationName, m_compactName); }

std::string ResourceManager::prefDir(const std::string& organization, const std::string& compactName)
{
    // PhysFS leaves the organization out of the per-user directory on Unix;
    // the program's folder is <data home>/<organization>/<application>/.
    const std::string application = organization + "/" + compactName;
    const char* dir = PHYSFS_getPrefDir(organization.c_str(), application.c_str());
    // PhysFS gives up when its own mkdir of the last folder fails, which is
    // what happens when another client created that folder a moment before:
    // asked again, it finds the folder there.
    if(!dir)
        dir = PHYSFS_getPrefDir(organization.c_str(), application.c_str());
    // PhysFS ends this path with a separator, so callers append a name directly. Empty means there
    // is no usable directory.
    return dir ? dir : "";
}

// --- paths --------------------------------------------------------------------

std::string ResourceManager::resolvePath(const std::string& path) const
{
    std::string result;
    // A relative name is taken from the folder the source path provider names: with
    // "/modules/shop", "a.png" becomes "/modules/shop/a.png". On the drawing thread the provider
    // is not asked and the same name becomes "/a.png", so code that draws has to pass absolute
    // names to reach such a file.
    const bool drawing = m_drawingThreadQuery && m_drawingThreadQuery();
    if(!path.empty() && path.front() == '/')
        result = path;
    else if(!drawing)
        result = "/" + (m_sourcePathProvider ? m_sourcePathProvider() : std::string()) + "/" + path;
    else
        result = "/" + path;

    size_t pos = 0;
    // Joins the doubled slashes the steps above produce: an empty source path gives "//a.png",
    // which becomes "/a.png".
    while((pos = result.find("//", pos)) != std::string::npos) {
        result.replace(pos, 2, "/");
        ++pos;
    }
    return result;
}

bool ResourceManager::isFileType(const std::string& filename, const std::string& type) const
{
    return endsWith(filename, "." + type);
}

std::string ResourceManager::guessFilePath(const std::string& filename, const std::string& type) const
{
    // "button" with type "png" gives "button.png", and "button.png" stays as it is. The comparison
    // minds upper and lower case, so "button.PNG" becomes "button.PNG.png".
    return isFileType(filename, type) ? filename : filename + "." + type;
}

std::string ResourceManager::getFileName(const std::string& path) const { return fs::path(path).filename().string(); }

std::string ResourceManager::getRealDir(const std::string& path) const
{
    const char* dir = PHYSFS_getRealDir(resolvePath(path).c_str());
    return dir ? dir : "";
}

std::string ResourceManager::getRealPath(const std::string& path) const { return getRealDir(path) + "/" + path; }

int64_t ResourceManager::getFileTime(const std::string& path) const
{
    return static_cast<int64_t>(stdext::file_modification_time(getRealPath(path)));
}

// --- existence, reading, writing ------------------------------------------------

bool ResourceManager::fileExists(const std::string& fileName) const
{
    if(startsWith(fileName, downloadsPrefix))
        return findDownload(fileName.substr(downloadsPrefix.size())) != nullptr;
    // PHYSFS_exists is also true for folders, so these are ruled out separately.
    return PHYSFS_exists(resolvePath(fileName).c_str()) && !directoryExists(fileName);
}

bool ResourceManager::directoryExists(const std::string& directoryName) const
{
    // The prefix is no folder in PhysFS, so the question is answered here.
    if(directoryName == downloadsPrefix)
        return true;
    PHYSFS_Stat stat{};
    return PHYSFS_stat(resolvePath(directoryName).c_str(), &stat) && stat.filetype == PHYSFS_FILETYPE_DIRECTORY;
}

std::string ResourceManager::readFileContents(const std::string& fileName) const
{
    const std::string fullPath = resolvePath(fileName);
    if(startsWith(fullPath, downloadsPrefix)) {
        // A name that is not among the downloads falls through to PhysFS, where a real file below
        // /downloads can still be found.
        if(const auto download = findDownload(fullPath.substr(downloadsPrefix.size())))
            return download->body;
    }

    std::string contents;
    // Each failure ends in an stdext::exception, so an empty result always means an empty file.
    switch(readWholeFile(fullPath, contents)) {
        case ReadResult::Ok:
            return contents;
        case ReadResult::OpenFailed:
            throw stdext::exception("unable to open file '%s': %s", fullPath, physfsLastError());
        case ReadResult::BadLength:
            throw stdext::exception("unable to read file '%s': the file is too large or its size is unknown", fullPath);
        case ReadResult::ReadFailed:
            break;
    }
    throw stdext::exception("unable to read file '%s': %s", fullPath, physfsLastError());
}

void ResourceManager::readFileStream(const std::string& fileName, std::iostream& out) const
{
    const std::string contents = readFileContents(fileName);
    if(contents.empty()) {
        // setstate raises the stream's failure only when its mask asks for it.
        out.setstate(std::ios::eofbit);
        return;
    }
    // Old state bits are dropped first, because a write to a failed stream does nothing.
    // Afterwards the read position goes back to the start, so the caller can read at once.
    out.clear();
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    out.seekg(0, std::ios::beg);
}

FileStreamPtr ResourceManager::openFile(const std::string& fileName) const
{
    const std::string fullPath = resolvePath(fileName);
    PHYSFS_File* file = PHYSFS_openRead(fullPath.c_str());
    if(!file)
        throw stdext::exception("unable to open file '%s': %s", fullPath, physfsLastError());
    return std::make_shared<FileStream>(fullPath, file, false);
}

FileStreamPtr ResourceManager::createFile(const std::string& fileName) const
{
    // The name is not resolved as in openFile: PhysFS takes it as relative to the write directory.
    // An existing file is emptied at once, whereas writeFileContents keeps the old one until the
    // new one is complete.
    PHYSFS_File* file = PHYSFS_openWrite(fileName.c_str());
    if(!file)
        throw stdext::exception("failed to create file '%s': %s", fileName, physfsLastError());
    return std::make_shared<FileStream>(fileName, file, true);
}

bool ResourceManager::writeFileContents(const std::string& fileName, const std::string& data) const
{
    // Sizes are 32-bit: a longer text is refused rather than cut short.
    if(data.size() > UINT32_MAX) {
        g_logger.error(stdext::format_string("Unable to save file '%s': the data is too large", fileName));
        return false;
    }
    // The false means that a missing parent folder is not created and the save then fails.
    return writeFileContents(fileName, data.data(), static_cast<uint32_t>(data.size()), false);
}

bool ResourceManager::writeFileContents(const std::string& fileName, const void* data, uint32_t size,
                                        bool createDirectory) const
{
    if(createDirectory) {
        const std::string parent = fs::path(fileName).parent_path().string();
        PHYSFS_Stat stat{};
        const bool isDirectory = PHYSFS_stat(parent.c_str(), &stat) && stat.filetype == PHYSFS_FILETYPE_DIRECTORY;
        // For "a/b/c.txt" the parent is "a/b", and PHYSFS_mkdir makes both levels if need be. A
        // name without a folder has an empty parent and needs none.
        if(!parent.empty() && !isDirectory && !PHYSFS_mkdir(parent.c_str())) {
            g_logger.error(stdext::format_string("Unable to create write directory '%s': %s", parent, physfsLastError()));
            return false;
        }
    }

    try {
        // replaceFileContents reports failures by throwing; they end here as a log line and false,
        // so callers of writeFileContents need no try block.
        replaceFileContents(fileName, std::string_view(static_cast<const char*>(data), size));
    } catch(const stdext::exception& e) {
        g_logger.error(e.what());
        return false;
    }
    return true;
}

void ResourceManager::replaceFileContents(const std::string& fileName, std::string_view data) const
{
    // The file is written beside its final name and renamed into place once
    // every byte is out, so a failed save never leaves a truncated file. The
    // temporary name goes through PhysFS first, which refuses names that
    // would leave the write directory.
    const std::string partName = fileName + ".part";
    PHYSFS_File* file = PHYSFS_openWrite(partName.c_str());
    if(!file)
        throw stdext::exception(physfsLastError());
    const auto size = static_cast<PHYSFS_sint64>(data.size());
    const bool written = PHYSFS_writeBytes(file, data.data(), data.size()) == size;
    // Taken before the close, which could replace the error of the failed write.
    std::string error = written ? std::string() : physfsLastError();
    // Closing can write out buffered data, so a full disk may show only here. Without this test
    // such a file would be renamed over the good one.
    if(!PHYSFS_close(file) && written)
        error = physfsLastError();
    if(!error.empty() || !written) {
        PHYSFS_delete(partName.c_str());
        throw stdext::exception(error.empty() ? std::string("short write") : error);
    }

    const char* writeDir = PHYSFS_getWriteDir();
    std::error_code ec;
    if(writeDir) {
        const fs::path base(writeDir);
        // PhysFS has no rename, so the real paths are built by hand. relative_path drops a leading
        // slash: joining "/home/u/app" with "/cfg/a.txt" would otherwise give "/cfg/a.txt" and
        // leave the write directory. Both names lie in the same folder, so the rename replaces the
        // old file in one step.
        fs::rename(base / fs::path(partName).relative_path(), base / fs::path(fileName).relative_path(), ec);
    }
    if(!writeDir || ec) {
        PHYSFS_delete(partName.c_str());
        throw stdext::exception("Unable to save file '%s': %s", fileName, ec ? ec.message() : std::string("no write directory"));
    }
}

bool ResourceManager::makeDir(const std::string& directory) const { return PHYSFS_mkdir(directory.c_str()) != 0; }

bool ResourceManager::deleteFile(const std::string& fileName) const
{
    // The name is resolved as for reading, but PhysFS deletes only below the write directory; a
    // file from another mount stays.
    return PHYSFS_delete(resolvePath(fileName).c_str()) != 0;
}

// --- listings -----------------------------------------------------------------

std::vector<std::string> ResourceManager::listDirectoryFiles(const std::string& directoryPath, bool fullPath, bool raw,
                                                             bool recursive) const
{
    std::vector<std::string> files;
    const std::string directory = raw ? directoryPath : resolvePath(directoryPath);
    // A zero byte would cut the path short for PhysFS: "a\0/b" names no
    // folder, and listing "a" instead would recurse into itself forever.
    if(directory.find('\0') != std::string::npos)
        return files;
    char** list = PHYSFS_enumerateFiles(directory.c_str());
    if(!list)
        return files;

    for(char** i = list; *i; ++i) {
        std::string entry = *i;
        // The root is treated apart, as "/" + "/" + name would begin with two slashes.
        if(fullPath)
            entry = directory == "/" ? "/" + entry : directory + "/" + entry;
        // The added slash is for raw listings whose directory has none, such as "data". Where the
        // entry already begins with one, resolvePath reduces the two to one. In a recursive
        // listing a folder is replaced by its contents and does not appear itself.
        if(recursive && directoryExists("/" + entry)) {
            auto sub = listDirectoryFiles(entry, fullPath, raw, recursive);
            files.insert(files.end(), std::make_move_iterator(sub.begin()), std::make_move_iterator(sub.end()));
            continue;
        }
        files.push_back(std::move(entry));
    }
    PHYSFS_freeList(list);
    // Sorted by byte value over the whole result, whatever order PhysFS gives.
    // searchAndAddPackages depends on it for the order of the packages.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> ResourceManager::getDirectoryFiles(const std::string& path, bool filenameOnly, bool recursive)
{
    std::vector<std::string> files;
    const fs::path root(path);
    if(!fs::exists(root))
        return files;

    // A std::function because the lambda calls itself. Each folder entered is put in front of
    // those before it, so of two files with the same virtual name the one in the folder visited
    // last is found.
    std::function<void(const fs::path&)> walk = [&](const fs::path& dir) {
        // Listing a real directory also mounts it in front of the search path,
        // so the files just listed can be opened by their virtual names. The
        // callers rely on that; the side effect is intended.
        addSearchPath(dir.generic_string(), true);
        for(const auto& entry : fs::directory_iterator(dir)) {
            if(entry.is_directory()) {
                // Linked folders are not entered: a link back up would
                // recurse without end.
                if(recursive && !entry.is_symlink())
                    walk(entry.path());
                continue;
            }
            // The order is whatever the file system gives; unlike listDirectoryFiles, nothing
            // sorts it.
            files.push_back(filenameOnly ? entry.path().filename().string() : entry.path().generic_string());
        }
    };
    walk(root);
    return files;
}

// --- checksums ----------------------------------------------------------------

std::string ResourceManager::fileChecksum(const std::string& path)
{
    // Keyed by the path exactly as passed, which also goes to PhysFS unresolved. A checksum found
    // here is returned without looking at the file again, even if it has changed since.
    if(const auto it = m_checksumCache.find(path); it != m_checksumCache.end())
        return it->second;
    std::string contents;
    // A failure returns an empty string and is not cached, so the next call tries again.
    if(readWholeFile(path, contents) != ReadResult::Ok)
        return {};
    std::string checksum = Crypt::crc32(contents);
    m_checksumCache.emplace(path, checksum);
    return checksum;
}

ResourceManager::StringMap ResourceManager::filesChecksums() const
{
    StringMap result;
    // Covers every mount and reads each file anew, without the cache of fileChecksum.
    for(const auto& file : listDirectoryFiles("/", true, false, true)) {
        std::string contents;
        switch(readWholeFile(file, contents)) {
            case ReadResult::Ok:
                result[file] = Crypt::crc32(contents);
                break;
            // A file that cannot be opened is simply missing from the result, while one that opens
            // but cannot be read whole ends the call with an exception. A returned map thus holds
            // only checksums of complete contents.
            case ReadResult::OpenFailed:
                break;
            case ReadResult::BadLength:
                throw stdext::exception("unable to read file '%s': the file is too large or its size is unknown", file);
            case ReadResult::ReadFailed:
                throw stdext::exception("unable to read file '%s': %s", file, physfsLastError());
        }
    }
    return result;
}

std::string ResourceManager::selfChecksum()
{
    if(!m_selfChecksum.empty())
        return m_selfChecksum;
    std::string contents;
    // Reads the program file from the disk at the first call and keeps the result, so a file
    // replaced later does not change the answer. A failed read is not kept.
    if(!readRealFile(m_executablePath, contents))
        return {};
    m_selfChecksum = Crypt::crc32(contents);
    return m_selfChecksum;
}

std::string ResourceManager::createArchive(const StringMap&) const { return {}; }

ResourceManager::StringMap ResourceManager::decompressArchive(const std::string&) const { return {}; }

// --- real files written safely -------------------------------------------------

bool ResourceManager::saveFileAtomically(const fs::path& file, std::string_view data, unsigned mode, bool replace)
{
    // The temporary file is made in the target's own folder, because neither rename nor link works
    // across file systems. For "/work/a.bin" it is "/work/.a.bin." plus six characters that
    // mkstemp puts in place of the X's in tmpl; a bare "a.bin" uses ".".
    const fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    std::string tmpl = (dir / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(tmpl.data());
    if(fd < 0)
        return false;

    bool ok = true;
    size_t done = 0;
    while(ok && done < data.size()) {
        // write may take fewer bytes than asked, so the loop goes on from done. An interrupted
        // call is repeated; any other failure, or no progress, ends it.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if(n < 0 && errno == EINTR)
            continue;
        if(n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    // mkstemp creates the file for its owner alone. The wanted mode is set before the file gets
    // its final name, and unlike a mode given to open it is not reduced by the umask.
    ok = ok && fchmod(fd, static_cast<mode_t>(mode)) == 0;
    // The data has to be on the disk before the name is; otherwise a crash after the rename could
    // leave an empty or partial file under the final name.
    ok = ok && fsync(fd) == 0;
    // close stands first so that it runs even after a failure; with ok in front the descriptor
    // would leak.
    ok = (::close(fd) == 0) && ok;
    // With replace, an existing file is swapped for the new one in a single step. Without it the
    // file gets its final name as a second link, and the temporary name is then removed whether or
    // not the link worked.
    if(ok && replace) {
        std::error_code ec;
        fs::rename(tmpl, file, ec);
        ok = !ec;
        if(ec)
            errno = ec.value();
    } else if(ok) {
        // A hard link never replaces an existing file (EEXIST).
        ok = ::link(tmpl.c_str(), file.c_str()) == 0;
        // unlink can overwrite errno, which has to keep the reason of the failed link:
        // updateExecutable prints it.
        const int saved = errno;
        ::unlink(tmpl.c_str());
        errno = saved;
    }
    if(!ok) {
        const int saved = errno;
        ::unlink(tmpl.c_str());
        errno = saved;
        return false;
    }
    // Make the rename itself durable.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    // The file is complete under its name by now, so a failure to open or sync the folder does not
    // change the result.
    if(dirFd >= 0) {
        fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

// --- updates -------------------------------------------------------------------

namespace {

// Only files that arrived over HTTPS with a verified peer are written into
// the work directory.
bool isVerified(const DownloadedFile& download, const char* origin, const std::string& name)
{
    if(!download.verified)
        g_logger.error(stdext::format_string("ResourceManager::%s: refusing '%s': it did not arrive over verified HTTPS",
                                             origin, name));
    return download.verified;
}

} // namespace

void ResourceManager::updateFiles(const std::set<std::string>& files)
{
    g_logger.info(stdext::format_string("Updating client, %i files", static_cast<int>(files.size())));

    // Written straight into the work directory: the write directory and the
    // search path stay as they are, so the work directory stays mounted.
    const fs::path workDir(m_workDir);
    std::error_code ec;
    // Tested once for the whole batch. An empty m_workDir would make the targets relative to the
    // current directory, so it counts as unusable.
    const bool workDirUsable = !m_workDir.empty() && fs::is_directory(workDir, ec);

    // A copy, as the leading slash is removed below. Each failure is logged and skips only this
    // name; the other files are still written.
    for(std::string name : files) {
        if(name.empty())
            continue;
        if(name.size() > 1 && name.front() == '/')
            name.erase(0, 1);

        const auto download = findDownload(name);
        if(!download) {
            g_logger.error(stdext::format_string("Cannot find file: %s in downloads", name));
            continue;
        }
        if(!isVerified(*download, "updateFiles", name)) {
            g_logger.error(stdext::format_string("Cannot write file: %s", name));
            continue;
        }
        const fs::path target = workDir / name;
        // The spelling is judged first, then the place on the disk, which catches a linked folder
        // inside the work directory that points elsewhere.
        if(!workDirUsable || !isSafeRelativeName(name) || !isInside(workDir, target)) {
            g_logger.error(stdext::format_string(
                "ResourceManager::updateFiles: refusing '%s': the name leaves the work directory", name));
            g_logger.error(stdext::format_string("Cannot write file: %s", name));
            continue;
        }
        // isInside is asked again once the folders exist, because the path can then be resolved
        // down to the target's parent and no longer in part by spelling alone.
        fs::create_directories(target.parent_path(), ec);
        if(ec || !isInside(workDir, target) || !saveFileAtomically(target, download->body, 0644))
            g_logger.error(stdext::format_string("Cannot write file: %s", name));
    }
}

void ResourceManager::updateExecutable(std::string fileName)
{
    if(fileName.size() <= 2) {
        g_logger.fatal("Invalid executable name");
        // Needed although the line is fatal: on a thread other than the dispatcher's the logger
        // only posts the line, and fatal returns. The other fatal lines in this method return for
        // the same reason.
        return;
    }
    if(fileName.front() == '/')
        fileName.erase(0, 1);

    const auto download = findDownload(fileName);
    if(!download) {
        g_logger.fatal(stdext::format_string("Cannot find executable: %s in downloads", fileName));
        return;
    }
    if(!isVerified(*download, "updateExecutable", fileName))
        return;

    // "client.bin" at time 1700000000 gives "client-1700000000.bin", so the running file is not
    // touched. The dash and the kept extension are what launchNewerExecutable goes by to recognise
    // the copy, through programKey.
    const std::string newName = m_executablePath.stem().string() + "-" + std::to_string(static_cast<long long>(std::time(nullptr))) +
                                m_executablePath.extension().string();
    g_logger.info(stdext::format_string("Updating binary file: %s", newName));

    const fs::path target = fs::path(m_workDir) / newName;
    std::error_code ec;
    // Mode 0755 makes the copy executable; with the 0644 of updateFiles it could not be started.
    if(m_workDir.empty() || !fs::is_directory(m_workDir, ec) || !saveFileAtomically(target, download->body, 0755)) {
        g_logger.fatal(stdext::format_string("can't open %s for writing: %s", newName, std::strerror(errno)));
        return;
    }
    // An unrecorded copy stays on the disk, but launchNewerExecutable will ignore it, so the
    // update has no effect.
    if(!recordExecutable(target))
        g_logger.error(stdext::format_string("ResourceManager::updateExecutable: unable to record '%s'", newName));
}

std::string ResourceManager::executableRecordPath() const
{
    // Uses the default names and not those from setApplicationNames, so the record stays in one
    // place whatever names the program sets.
    const std::string userDir = prefDir(DefaultOrganizationName, DefaultCompactName);
    return userDir.empty() ? std::string() : userDir + "executables.sha256";
}

// The record holds one line per program file: its SHA-256 in hex, two
// blanks, its absolute path (the layout of sha256sum).
namespace {

std::map<std::string, std::string> readExecutableRecord(const std::string& recordPath)
{
    std::map<std::string, std::string> record;
    std::ifstream in(recordPath);
    std::string line;
    // 64 characters of digest and two blanks put the path at offset 66; a line without a path or
    // with another layout is skipped. If a path occurs twice, the later line wins. A missing
    // record gives an empty map, so nothing counts as recorded.
    while(std::getline(in, line))
        if(line.size() > 66 && line.compare(64, 2, "  ") == 0)
            record[line.substr(66)] = line.substr(0, 64);
    return record;
}

std::string recordKey(const fs::path& file)
{
    // Links and relative parts are resolved, so a file is found again under the same key however
    // its path was spelled. An empty key means it could not be resolved, and both callers then
    // give up.
    std::error_code ec;
    const fs::path key = fs::weakly_canonical(file, ec);
    return ec ? std::string() : key.string();
}

} // namespace

bool ResourceManager::recordExecutable(const fs::path& file) const
{
    const std::string recordPath = executableRecordPath();
    const std::string key = recordKey(file);
    // Computed from the file on the disk, not from the downloaded body, so it stands for what was
    // really written.
    const std::string digest = lowerHexDigest(file);
    if(recordPath.empty() || key.empty() || digest.empty())
        return false;
    // The whole record is read, changed and written again, which keeps the entries of other
    // copies. Two programs doing this at once would keep only the changes of the one that writes
    // last.
    auto record = readExecutableRecord(recordPath);
    record[key] = digest;
    std::string text;
    for(const auto& [path, sum] : record)
        text += sum + "  " + path + "\n";
    return saveFileAtomically(recordPath, text, 0600);
}

bool ResourceManager::isRecordedExecutable(const fs::path& file) const
{
    const std::string recordPath = executableRecordPath();
    const std::string key = recordKey(file);
    if(recordPath.empty() || key.empty())
        return false;
    const auto record = readExecutableRecord(recordPath);
    const auto it = record.find(key);
    // The file is hashed anew at each call, so a single changed byte since it was recorded makes
    // the answer false.
    return it != record.end() && it->second == lowerHexDigest(file);
}

// --- start-up -------------------------------------------------------------------

bool ResourceManager::discoverWorkDir(const std::string& existentFile)
{
    const std::string baseDir = PHYSFS_getBaseDir() ? PHYSFS_getBaseDir() : "";
    // Tried in this order, and the first that holds existentFile wins. The base directory from
    // PhysFS ends with a separator, which is why "../" can follow it directly.
    const std::string candidates[] = {
        stdext::current_dir(),
        baseDir,
        baseDir + "/game_data/",
        baseDir + "../",
        baseDir + "../share/" + m_compactName + "/",
    };
    for(const auto& candidate : candidates) {
        // Mounted in front, so the candidate's own files are seen first. The one that fits stays
        // mounted and the others are taken out again. This uses mount and not addSearchPath, so
        // m_searchPaths does not list the work directory.
        if(candidate.empty() || !mount(candidate, true))
            continue;
        if(PHYSFS_exists(existentFile.c_str())) {
            g_logger.debug(stdext::format_string("Found work dir at '%s'", candidate));
            m_workDir = candidate;
            return true;
        }
        PHYSFS_unmount(candidate.c_str());
    }
    return false;
}

bool ResourceManager::launchNewerExecutable(const std::vector<std::string>& args)
{
    if(m_executablePath.empty())
        return false;
    const std::string key = programKey(m_executablePath.filename());
    const fs::path extension = m_executablePath.extension();
    const fs::path folder = m_executablePath.parent_path();

    std::error_code ec;
    fs::path bestPath = m_executablePath;
    auto bestTime = fs::last_write_time(m_executablePath, ec);
    // If the running file's time cannot be read, any recorded copy counts as newer.
    if(ec)
        bestTime = fs::file_time_type::min();

    auto matches = [&](const fs::directory_entry& entry) {
        std::error_code e;
        return !entry.is_directory(e) && programKey(entry.path().filename()) == key &&
               entry.path().extension() == extension;
    };

    // The folder is listed in full before anything is deleted, as removing files during the
    // iteration could disturb it. Both loops below use this one list.
    std::vector<fs::directory_entry> entries;
    for(fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    if(ec)
        return false; // an unreadable folder: go on without the check

    for(const auto& entry : entries) {
        if(!matches(entry) || samePath(entry.path(), m_executablePath))
            continue;
        std::error_code e;
        const auto time = fs::last_write_time(entry.path(), e);
        // The cheap test of the time comes before the digest, which reads the whole file. A copy
        // of the same age does not win.
        if(e || time <= bestTime)
            continue;
        // Only a copy this program wrote itself, unchanged since, is started.
        if(!isRecordedExecutable(entry.path())) {
            g_logger.warning(stdext::format_string(
                "ResourceManager::launchNewerExecutable: ignoring unverified program file '%s'", entry.path().string()));
            continue;
        }
        bestPath = entry.path();
        // Raising the mark makes the newest recorded copy win: with the running file at 100 and
        // copies at 200 and 300, the last one is chosen in whatever order they are listed. An
        // unrecorded copy at 400 is skipped and leaves the mark alone.
        bestTime = time;
    }

    const bool newer = !samePath(bestPath, m_executablePath);
    // The list starts with the program's own name; the copy gets the
    // arguments after it, as the running program got them.
    std::vector<std::string> argv{bestPath.string()};
    // The running program's own name is left out: {"client", "-x"} becomes the new path and "-x".
    // An empty list is handled apart, since begin() + 1 would lie past its end.
    argv.insert(argv.end(), args.empty() ? args.end() : args.begin() + 1, args.end());
    if(newer && !stdext::spawn_process(argv)) {
        // The older copies stay until a newer one has really been started.
        g_logger.error(stdext::format_string("ResourceManager::launchNewerExecutable: unable to start '%s'",
                                             bestPath.string()));
        return false;
    }

    // Remove the older copies this program wrote itself and that are still
    // as it wrote them. A file that only shares the name's stem (notes, a
    // backup, the copy the user installed) is not the program's to delete.
    for(const auto& entry : entries) {
        if(!matches(entry) || samePath(entry.path(), bestPath))
            continue;
        std::error_code e;
        const auto time = fs::last_write_time(entry.path(), e);
        // What is newer than the chosen copy was refused above, and it is left in place here as
        // well.
        if(e || time > bestTime)
            continue;
        if(!newer && samePath(entry.path(), m_executablePath))
            continue;
        if(!isRecordedExecutable(entry.path()))
            continue;
        // After a newer copy has been started this can be the running program's own file, if it is
        // a recorded copy; on Unix the process keeps running from a deleted file. A failed removal
        // is ignored and tried again at a later start.
        fs::remove(entry.path(), e);
    }
    // True means that the newer copy has been started with this program's arguments.
    return newer;
}
