// Failure codes for the errno values of failed opens, reads and writes.

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "iocheck.h"
#include "textfile.h"

namespace {

// The code of an errno value that has one whatever the operation; 0 for the others.
int fixed_code(int error, bool writing) {
    switch (error) {
    case ENOENT: return io_file_not_found;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return io_path_not_found;
    case EMFILE:
    case ENFILE: return io_too_many_open_files;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return io_access_denied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return io_disk_write_error;
    case EIO: return writing ? io_disk_write_error : io_disk_read_error;
    default: return 0;
    }
}

// True when name has a folder part (up to its last '/') that is not an existing folder.
bool folder_missing(const char* name) {
    const char* slash = std::strrchr(name, '/');
    if (slash == nullptr) return false;
    char folder[text_name_capacity];
    size_t len = static_cast<size_t>(slash - name);
    if (len == 0) return false; // the root folder
    if (len >= sizeof folder) return true;
    std::memcpy(folder, name, len);
    folder[len] = 0;
    struct stat st;
    return stat(folder, &st) != 0 || !S_ISDIR(st.st_mode);
}

} // namespace

// Any other errno is a disk error of the operation's direction.
int io_code_from_errno(int error, bool writing) {
    int code = fixed_code(error, writing);
    if (code != 0) return code;
    return writing ? io_disk_write_error : io_disk_read_error;
}

// Any other errno of an open (ENXIO, ENODEV, EBUSY, EINVAL, ENOMEM...) means the file cannot
// be had: access denied.
int io_code_from_open_errno(int error, const char* name, bool writing) {
    if (error == ENOENT && folder_missing(name)) return io_path_not_found;
    int code = fixed_code(error, writing);
    return code != 0 ? code : io_access_denied;
}
