// The file calls of Windows for core/platform/files.h. Paths arrive as UTF-8
// and go to the wide calls; files are opened with the system's own calls
// (so that links can be refused and every file can be renamed or removed
// while open, as on POSIX) and handed to the C runtime as descriptors, which
// the rest of the program and libarchive take. Errors are turned into the
// errno values the POSIX side gives for the same case.
#include <windows.h>
// after windows.h
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/files.h"

namespace pc::platform {

namespace {

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string narrow(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME: return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_WRITE_PROTECT: return EACCES;
    case ERROR_LOCK_VIOLATION: return EWOULDBLOCK;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    default: return EIO;
  }
}

// Sets errno from the last error and gives it.
int last_errno() {
  errno = errno_of(GetLastError());
  return errno;
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// Symbolic links and junctions count as links; other reparse points (files
// a cloud service keeps) are what they stand for.
bool is_link_tag(DWORD tag) { return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT; }

Kind kind_of_handle(HANDLE h, bool links_count) {
  switch (GetFileType(h)) {
    case FILE_TYPE_PIPE: return Kind::fifo;
    case FILE_TYPE_CHAR: return Kind::device;
    case FILE_TYPE_DISK: break;
    default: return Kind::other;
  }
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info)) {
    last_errno();
    return Kind::missing;
  }
  if (links_count && (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && is_link_tag(info.ReparseTag))
    return Kind::link;
  return (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::folder : Kind::file;
}

// Opens `path` itself (a link is opened as such, never followed) or what it
// leads to; the handle, or INVALID_HANDLE_VALUE with errno set.
HANDLE open_handle(const std::string& path, DWORD access, DWORD disposition, bool follow, DWORD share) {
  DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS;
  if (!follow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE h = CreateFileW(wide(path).c_str(), access, share, nullptr, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) last_errno();
  return h;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A descriptor of the C runtime for `h`, which it then owns; a folder, or a
// link where none is followed, is refused (errno EISDIR or ELOOP).
File adopt(HANDLE h, int flags, bool folders_too) {
  if (h == INVALID_HANDLE_VALUE) return File();
  const Kind kind = kind_of_handle(h, true);
  int refused = 0;
  if (kind == Kind::link) refused = ELOOP;
  else if (kind == Kind::folder && !folders_too) refused = EISDIR;
  if (refused != 0) {
    CloseHandle(h);
    errno = refused;
    return File();
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    CloseHandle(h);
    errno = EMFILE;
  }
  return File(fd);
}

std::int64_t unix_seconds(const FILETIME& time) {
  const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  constexpr std::uint64_t kTicksPerSecond = 10000000ULL;
  constexpr std::uint64_t k1601To1970 = 11644473600ULL;
  return static_cast<std::int64_t>(ticks / kTicksPerSecond) - static_cast<std::int64_t>(k1601To1970);
}

}  // namespace

Kind kind_of_name(const std::string& path) {
  HANDLE h = open_handle(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, false, kShareAll);
  if (h == INVALID_HANDLE_VALUE) return Kind::missing;
  const Kind kind = kind_of_handle(h, true);
  CloseHandle(h);
  return kind;
}

Kind kind_of_target(const std::string& path) {
  HANDLE h = open_handle(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, true, kShareAll);
  if (h == INVALID_HANDLE_VALUE) return Kind::missing;
  const Kind kind = kind_of_handle(h, false);
  CloseHandle(h);
  return kind;
}

bool size_of_target(const std::string& path, std::uint64_t& size) {
  HANDLE h = open_handle(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, true, kShareAll);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER bytes{};
  const bool known = GetFileSizeEx(h, &bytes) != 0;
  CloseHandle(h);
  size = known ? static_cast<std::uint64_t>(bytes.QuadPart) : 0;
  return true;
}

File::~File() {
  if (fd_ >= 0) _close(fd_);
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) _close(fd_);
    fd_ = other.release();
  }
  return *this;
}

long long File::read(void* buffer, std::size_t size) {
  const unsigned int chunk = size > INT_MAX ? INT_MAX : static_cast<unsigned int>(size);
  return _read(fd_, buffer, chunk);
}

long long File::read_at(void* buffer, std::size_t size, std::uint64_t offset) const {
  // The position is the one libarchive reads on from: put back as it was.
  const long long kept = _lseeki64(fd_, 0, SEEK_CUR);
  if (kept < 0 || _lseeki64(fd_, static_cast<long long>(offset), SEEK_SET) < 0) return -1;
  const unsigned int chunk = size > INT_MAX ? INT_MAX : static_cast<unsigned int>(size);
  const int n = _read(fd_, buffer, chunk);
  const int error = errno;
  _lseeki64(fd_, kept, SEEK_SET);
  errno = error;
  return n;
}

int File::write_all(const void* bytes, std::size_t size) {
  const char* at = static_cast<const char*>(bytes);
  std::size_t done = 0;
  while (done < size) {
    const std::size_t left = size - done;
    const unsigned int chunk = left > (1U << 30) ? (1U << 30) : static_cast<unsigned int>(left);
    const int n = _write(fd_, at + done, chunk);
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// FlushFileBuffers is the only way to ask Windows to write, and it waits.
void File::start_writeback(std::uint64_t, std::uint64_t) {}

int File::sync() {
  if (FlushFileBuffers(handle_of(fd_))) return 0;
  const DWORD error = GetLastError();
  // A console or a pipe has nothing to make durable.
  return error == ERROR_INVALID_HANDLE || error == ERROR_INVALID_FUNCTION ? 0 : errno_of(error);
}

int File::truncate_at(std::uint64_t size) {
  if (_chsize_s(fd_, static_cast<long long>(size)) != 0) return errno;
  return _lseeki64(fd_, static_cast<long long>(size), SEEK_SET) < 0 ? errno : 0;
}

// A folder takes no byte-range lock: its lock file carries the lock, and is
// opened so that nobody can remove it while it is held.
int File::try_lock() {
  HANDLE h = handle_of(fd_);
  if (kind_of_handle(h, false) == Kind::folder) return 0;
  OVERLAPPED whole{};
  if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) return 0;
  const DWORD error = GetLastError();
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? EWOULDBLOCK : errno_of(error);
}

Kind File::kind() const { return kind_of_handle(handle_of(fd_), false); }

std::uint64_t File::size() const {
  LARGE_INTEGER bytes{};
  return GetFileSizeEx(handle_of(fd_), &bytes) ? static_cast<std::uint64_t>(bytes.QuadPart) : 0;
}

std::int64_t File::modified() const {
  FILETIME written{};
  return GetFileTime(handle_of(fd_), nullptr, nullptr, &written) ? unix_seconds(written) : 0;
}

int File::close() {
  const int fd = release();
  return fd >= 0 && _close(fd) != 0 ? errno : 0;
}

std::FILE* stream_of(File& file, const char* mode) {
  // Bytes as they are: no line ends turned into CR LF.
  std::string binary = mode;
  binary += 'b';
  std::FILE* stream = _fdopen(file.descriptor(), binary.c_str());
  if (stream) file.release();
  return stream;
}

File open_reading(const std::string& path) {
  return adopt(open_handle(path, GENERIC_READ, OPEN_EXISTING, false, kShareAll), _O_RDONLY, true);
}

File open_reading_followed(const std::string& path) {
  return adopt(open_handle(path, GENERIC_READ, OPEN_EXISTING, true, kShareAll), _O_RDONLY, true);
}

File open_writing(const std::string& path, Create how) {
  DWORD access = GENERIC_WRITE;
  DWORD disposition = OPEN_ALWAYS;
  DWORD share = kShareAll;
  int flags = _O_WRONLY;
  switch (how) {
    case Create::truncate: break;
    case Create::append: flags |= _O_APPEND; break;
    case Create::exclusive: disposition = CREATE_NEW; break;
    case Create::keep:
      access |= GENERIC_READ;
      flags = _O_RDWR;
      // Nobody removes a lock file while it is held.
      share = FILE_SHARE_READ | FILE_SHARE_WRITE;
      break;
  }
  // Opened as it is (a link as a link, refused below) and only then emptied:
  // CREATE_ALWAYS would empty what a link leads to.
  File file = adopt(open_handle(path, access, disposition, false, share), flags, false);
  if (file.is_open() && how == Create::truncate && _chsize_s(file.descriptor(), 0) != 0) return File();
  if (file.is_open() && how == Create::append) _lseeki64(file.descriptor(), 0, SEEK_END);
  return file;
}

File open_folder(const std::string& path) {
  HANDLE h = open_handle(path, FILE_LIST_DIRECTORY, OPEN_EXISTING, true, kShareAll);
  if (h == INVALID_HANDLE_VALUE) return File();
  if (kind_of_handle(h, false) != Kind::folder) {
    CloseHandle(h);
    errno = ENOTDIR;
    return File();
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_NOINHERIT);
  if (fd < 0) CloseHandle(h);
  return File(fd);
}

const void* map_reading(const File& file, std::size_t size) {
  HANDLE mapping = CreateFileMappingW(handle_of(file.descriptor()), nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!mapping) {
    last_errno();
    return nullptr;
  }
  const void* data = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, size);
  if (!data) last_errno();
  // The view keeps the mapping.
  CloseHandle(mapping);
  return data;
}

void unmap(const void* data, std::size_t) { UnmapViewOfFile(data); }

// MOVEFILE_WRITE_THROUGH makes each rename durable by itself.
void sync_folder(const std::string&) {}

int remove_name(const std::string& path) {
  const std::wstring name = wide(path);
  if (DeleteFileW(name.c_str())) return 0;
  // A link to a folder is removed as a folder, never what it leads to.
  if (kind_of_name(path) == Kind::link && RemoveDirectoryW(name.c_str())) return 0;
  return errno_of(GetLastError());
}

int replace_name(const std::string& from, const std::string& to) {
  if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  return errno_of(GetLastError());
}

bool list_folder(const std::string& folder, std::vector<std::string>& names, std::size_t limit) {
  WIN32_FIND_DATAW item{};
  HANDLE find = FindFirstFileW(wide(folder + "\\*").c_str(), &item);
  if (find == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;  // no names at all
    last_errno();
    return false;
  }
  do {
    const std::string name = narrow(item.cFileName);
    if (name == "." || name == "..") continue;
    names.push_back(name);
    if (names.size() > limit) break;
  } while (FindNextFileW(find, &item));
  FindClose(find);
  return true;
}

bool random_bytes(void* bytes, std::size_t size) {
  return BCryptGenRandom(nullptr, static_cast<PUCHAR>(bytes), static_cast<ULONG>(size),
                         BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

long process_id() { return static_cast<long>(GetCurrentProcessId()); }

// The heap is as good as anything else Windows offers here.
std::shared_ptr<char> large_zeroed_buffer(std::size_t) { return nullptr; }

void expect_sequential_reading(const File&) {}

}  // namespace pc::platform
