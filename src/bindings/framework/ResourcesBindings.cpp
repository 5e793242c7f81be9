/*
 * Fills the g_resources table with members of the global ResourceManager, from search paths and
 * file access to checksums, updates and archives. Nothing is wrapped or checked on the way, so
 * scripts reach the C++ members as they are.
 */
#include "bindings/framework/FrameworkBindings.h"

#include "core/ResourceManager.h"
#include "bindings/framework/SingletonBinder.h"

void registerResourcesBindings()
{
    using R = ResourceManager;
    auto bind = singletonBinder("g_resources", &g_resources);

    bind("addSearchPath", &R::addSearchPath);
    bind("setupUserWriteDir", &R::setupUserWriteDir);
    bind("setWriteDir", &R::setWriteDir);
    bind("searchAndAddPackages", &R::searchAndAddPackages);
    bind("removeSearchPath", &R::removeSearchPath);
    bind("fileExists", &R::fileExists);
    bind("directoryExists", &R::directoryExists);
    bind("getRealDir", &R::getRealDir);
    bind("getWorkDir", &R::getWorkDir);
    bind("getUserDir", &R::getUserDir);
    bind("getWriteDir", &R::getWriteDir);
    bind("getSearchPaths", &R::getSearchPaths);
    bind("getRealPath", &R::getRealPath);
    bind("listDirectoryFiles", &R::listDirectoryFiles);
    bind("getDirectoryFiles", &R::getDirectoryFiles);
    bind("readFileContents", &R::readFileContents);
    // The cast picks the overload taking two strings, since the address of an overloaded member is
    // ambiguous without a target type. Adding an overload to another member bound here would call
    // for the same cast on its line.
    bind("writeFileContents", static_cast<bool (R::*)(const std::string&, const std::string&) const>(&R::writeFileContents));
    bind("guessFilePath", &R::guessFilePath);
    bind("isFileType", &R::isFileType);
    bind("getFileName", &R::getFileName);
    bind("getFileTime", &R::getFileTime);
    bind("makeDir", &R::makeDir);
    bind("deleteFile", &R::deleteFile);
    bind("resolvePath", &R::resolvePath);
    bind("fileChecksum", &R::fileChecksum);
    bind("filesChecksums", &R::filesChecksums);
    bind("selfChecksum", &R::selfChecksum);
    bind("updateFiles", &R::updateFiles);
    bind("updateExecutable", &R::updateExecutable);
    bind("createArchive", &R::createArchive);
    bind("decompressArchive", &R::decompressArchive);
}
