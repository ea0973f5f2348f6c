#include "command/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "command/command.h"
#include "command/stop_signals.h"

namespace unclist {
namespace {

constexpr std::string_view TemporaryMark = ".unclist-tmp.";

std::string DirectoryOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    return ".";
  }
  return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "DIR/.NAME.unclist-tmp." for target DIR/NAME.
std::string TemporaryPrefix(std::string_view target) {
  std::string prefix = DirectoryOf(target);
  prefix.append("/.").append(BaseName(target)).append(TemporaryMark);
  return prefix;
}

mode_t CurrentUmask() noexcept {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

bool OpenOutputFile(OutputFile& file, std::string_view target) {
  file.Target = target;
  struct stat old {};
  const bool exists = ::stat(file.Target.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) {
    errno = EISDIR;
    return false;
  }
  std::string name = TemporaryPrefix(target) + "XXXXXX";
  int descriptor = -1;
  {
    // The file and its registration appear together, or neither.
    const StopSignalsBlocked blocked;
    descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) {
      return false;
    }
    if (!RegisterTemporaryFile(name.c_str())) {
      ::close(descriptor);
      ::unlink(name.c_str());
      errno = EMFILE;
      return false;
    }
  }
  // mkostemp makes it 0600: the old file's mode and group, or a new file's mode.
  const mode_t mode = exists ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());
  if (exists && old.st_gid != ::getegid()) {
    // Keeping the group fails when the user is not a member of it; the file then keeps
    // the creator's group.
    if (::fchown(descriptor, static_cast<uid_t>(-1), old.st_gid) != 0) {
      // Not a member of the group: the creator's group stays.
    }
  }
  if (::fchmod(descriptor, mode) != 0) {
    const int error = errno;
    file.Temporary = name;
    file.Descriptor = descriptor;
    DiscardOutputFile(file);
    errno = error;
    return false;
  }
  file.Temporary = std::move(name);
  file.Descriptor = descriptor;
  return true;
}

bool WriteOutputFile(const OutputFile& file, std::string_view data) noexcept {
  return WriteAll(file.Descriptor, data.data(), data.size());
}

bool CommitOutputFile(OutputFile& file) noexcept {
  if (file.Temporary.empty()) {
    errno = EBADF;
    return false;
  }
  if (::fsync(file.Descriptor) != 0 || ::close(file.Descriptor) != 0) {
    const int error = errno;
    file.Descriptor = -1;
    DiscardOutputFile(file);
    errno = error;
    return false;
  }
  file.Descriptor = -1;
  const StopSignalsBlocked blocked;
  if (::rename(file.Temporary.c_str(), file.Target.c_str()) != 0) {
    const int error = errno;
    DiscardOutputFile(file);
    errno = error;
    return false;
  }
  UnregisterTemporaryFile(file.Temporary.c_str());
  file.Temporary.clear();
  return true;
}

void DiscardOutputFile(OutputFile& file) noexcept {
  if (file.Descriptor >= 0) {
    ::close(file.Descriptor);
    file.Descriptor = -1;
  }
  if (!file.Temporary.empty()) {
    const StopSignalsBlocked blocked;
    ::unlink(file.Temporary.c_str());
    UnregisterTemporaryFile(file.Temporary.c_str());
    file.Temporary.clear();
  }
}

void RemoveStaleTemporaries(std::string_view target) {
  const std::string directory = DirectoryOf(target);
  const std::string prefix = std::string(".").append(BaseName(target)).append(TemporaryMark);
  DIR* stream = ::opendir(directory.c_str());
  if (stream == nullptr) {
    return;
  }
  // One thread reads this directory stream: readdir is safe here (readdir_r is obsolete).
  // cppcheck-suppress readdirCalled
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name = entry->d_name;
    // mkostemp's six characters follow the prefix.
    if (name.size() == prefix.size() + 6 && name.substr(0, prefix.size()) == prefix) {
      (void)::unlinkat(::dirfd(stream), entry->d_name, 0);
    }
  }
  ::closedir(stream);
}

}  // namespace unclist
