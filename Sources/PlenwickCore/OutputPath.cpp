/*
 * Works out where an export is written: the root, then the spec's folder, then the input's base
 * name with the fixed extension. It also checks that a folder stays under the root, and creates a
 * destination's parent directory, reporting any failure as a write error.
 */
#include "PlenwickCore/OutputPath.hpp"

#include "PlatformServices/SystemError.hpp"

#include <system_error>

namespace plenwick {

std::string OutputPath::baseName(const std::string& filename) {
    // rfind takes the last period, so "a.tar.gz" gives "a.tar".
    size_t period = filename.rfind('.');
    // A leading period marks a hidden name, not an extension: ".profile" keeps its name.
    if (period == std::string::npos || period == 0)
        return filename;
    return filename.substr(0, period);
}

std::filesystem::path OutputPath::destination(const std::filesystem::path& root,
                                              const ExportSpec& spec,
                                              const std::string& inputFilename) {
    return root / spec.folder / (baseName(inputFilename) + std::string(extension));
}

bool OutputPath::escapesRoot(const std::string& folder) {
    // An empty or absolute folder counts as escaping, as does any ".." path segment.
    if (folder.empty() || folder.front() == '/')
        return true;
    std::filesystem::path relative(folder);
    for (const auto& segment : relative)
        if (segment == "..")
            return true;
    return false;
}

Expected<void, ExportError> OutputPath::ensureDirectory(const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error)
        return ExportError::write(file, SystemError::fromErrno({}, error.value()).message);
    // create_directories reports success when a file of that name is already there.
    if (!std::filesystem::is_directory(file.parent_path(), error))
        return ExportError::write(file, SystemError::fromErrno({}, ENOTDIR).message);
    return {};
}

} // namespace plenwick
