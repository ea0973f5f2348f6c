#include "command/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// What a file of mode is, for a refusal: "a FIFO".
const char* KindOf(mode_t mode) noexcept {
  switch (mode & S_IFMT) {
    case S_IFDIR: return "a directory";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFIFO: return "a FIFO";
    case S_IFSOCK: return "a socket";
    case S_IFLNK: return "a symbolic link";
    default: return "not a regular file";
  }
}

std::string Refused(std::string_view why, const char* kind) {
  std::string refusal(why);
  refusal.append(kind).append(", not a regular file");
  return refusal;
}

// The file a symbolic link leads to, through every link on the way: a regular file, or a
// refusal.
void FollowLink(OutputTarget& examined, const std::string& link) {
  struct stat led {};
  if (::stat(link.c_str(), &led) != 0) {
    examined.Refusal = errno == ENOENT ? std::string("it is a symbolic link that leads nowhere")
                                       : std::string("it is a symbolic link that cannot be followed: ") +
                                             std::strerror(errno);
    return;
  }
  if (!S_ISREG(led.st_mode)) {
    examined.Refusal = Refused("it is a symbolic link to ", KindOf(led.st_mode));
    return;
  }
  char resolved[PATH_MAX];
  struct stat named {};
  if (::realpath(link.c_str(), resolved) == nullptr || ::lstat(resolved, &named) != 0 ||
      !S_ISREG(named.st_mode)) {
    examined.Refusal = "it is a symbolic link whose file cannot be named";
    return;
  }
  examined.Path = resolved;
  examined.Exists = true;
}

// The extended attributes of the file at path (ACLs among them) set on descriptor; false,
// errno set and refusal saying which, when one that is there cannot be kept. The security
// namespace is the system's own: the new file gets the labels the system gives it.
bool CopyAttributes(const std::string& path, int descriptor, std::string& refusal) {
  std::vector<char> names(256);
  ssize_t listed = 0;
  while ((listed = ::llistxattr(path.c_str(), names.data(), names.size())) < 0 && errno == ERANGE) {
    names.resize(names.size() * 4);
  }
  if (listed < 0) {
    // A file system without extended attributes has none to keep.
    return errno == ENOTSUP;
  }
  std::vector<char> value(256);
  for (std::size_t at = 0; at < static_cast<std::size_t>(listed);) {
    const char* name = names.data() + at;
    at += std::strlen(name) + 1;
    ssize_t size = 0;
    while ((size = ::lgetxattr(path.c_str(), name, value.data(), value.size())) < 0 && errno == ERANGE) {
      value.resize(value.size() * 4);
    }
    const std::string_view space(name);
    if (size < 0 && errno == ENODATA) {
      continue;  // removed since it was listed
    }
    if (size >= 0 && ::fsetxattr(descriptor, name, value.data(), static_cast<std::size_t>(size), 0) == 0) {
      continue;
    }
    if (space.starts_with("security.")) {
      continue;
    }
    const int error = errno;
    refusal = std::string("its extended attribute ").append(space).append(" cannot be kept: ");
    refusal.append(std::strerror(error));
    errno = error;
    return false;
  }
  return true;
}

// The old file's owner (as root), group, mode and extended attributes on the new one; false,
// errno set, when the mode or an extended attribute cannot be kept. Owner and group are
// kept where the system lets the user give them (the group when the user is a member of it).
bool KeepAttributes(const OutputTarget& examined, int descriptor, std::string& refusal) {
  struct stat old {};
  if (!examined.Exists || ::lstat(examined.Path.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) {
    return ::fchmod(descriptor, 0666 & ~CurrentUmask()) == 0;
  }
  const bool root = ::geteuid() == 0;
  if (old.st_gid != ::getegid() || (root && old.st_uid != ::geteuid())) {
    if (::fchown(descriptor, root ? old.st_uid : static_cast<uid_t>(-1), old.st_gid) != 0) {
      // Not a member of the group: the creator's group stays.
    }
  }
  // After fchown, which clears the set-user-ID and set-group-ID bits.
  if (::fchmod(descriptor, old.st_mode & 07777) != 0) {
    return false;
  }
  return CopyAttributes(examined.Path, descriptor, refusal);
}

// Keeps the temporary file of a commit that failed under a name no run removes: "NAME.kept"
// beside it, or "NAME.kept.N", NAME being the target's; under its own name when no such
// name can be made.
void KeepTemporary(OutputFile& file) {
  // Named as the target is when they share a directory: "all.records.kept", not "./all.records.kept".
  const std::string directory = DirectoryOf(file.Temporary);
  std::string base(BaseName(file.Target));
  base.append(".kept");
  if (directory != "." || file.Target.find('/') != std::string::npos) {
    base.insert(0, directory + "/");
  }
  std::string kept = file.Temporary;
  for (int attempt = 1; attempt <= 100; ++attempt) {
    const std::string name = attempt == 1 ? base : base + "." + std::to_string(attempt);
    if (::link(file.Temporary.c_str(), name.c_str()) == 0) {
      (void)::unlink(file.Temporary.c_str());
      kept = name;
      break;
    }
    if (errno != EEXIST) {
      break;
    }
  }
  UnregisterTemporaryFile(file.Temporary.c_str());
  file.Temporary.clear();
  file.Kept = std::move(kept);
}

}  // namespace

OutputTarget ExamineOutputTarget(std::string_view target) {
  OutputTarget examined;
  examined.Path = target;
  struct stat named {};
  if (::lstat(examined.Path.c_str(), &named) != 0) {
    if (errno != ENOENT) {
      examined.Refusal = std::string("it cannot be looked at: ") + std::strerror(errno);
    }
    return examined;
  }
  if (S_ISLNK(named.st_mode)) {
    FollowLink(examined, examined.Path);
  } else if (S_ISREG(named.st_mode)) {
    examined.Exists = true;
  } else {
    examined.Refusal = Refused("it is ", KindOf(named.st_mode));
  }
  return examined;
}

bool OpenOutputFile(OutputFile& file, std::string_view target) {
  file.Target = target;
  file.Refusal.clear();
  file.Kept.clear();
  const OutputTarget examined = ExamineOutputTarget(target);
  if (!examined.Refusal.empty()) {
    file.Refusal = examined.Refusal;
    errno = EINVAL;
    return false;
  }
  std::string name = TemporaryPrefix(examined.Path) + "XXXXXX";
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
  file.Temporary = std::move(name);
  file.Descriptor = descriptor;
  // mkostemp makes it 0600, of the creator's owner and group, with no attributes.
  if (!KeepAttributes(examined, descriptor, file.Refusal)) {
    const int error = errno;
    DiscardOutputFile(file);
    errno = error;
    return false;
  }
  return true;
}

std::string OutputFileFailure(const OutputFile& file, int error) {
  return file.Refusal.empty() ? std::string(std::strerror(error)) : file.Refusal;
}

std::string KeptIn(const OutputFile& file, std::string_view phrase) {
  return file.Kept.empty() ? std::string() : std::string(phrase) + file.Kept;
}

bool WriteOutputFile(const OutputFile& file, std::string_view data) noexcept {
  return WriteAll(file.Descriptor, data.data(), data.size());
}

bool CommitOutputFile(OutputFile& file) {
  file.Refusal.clear();
  file.Kept.clear();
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
  // Examined again at the last moment: the target may have become something else since the
  // run began (or Target have been set anew). What the check cannot close is a swap in the
  // instant between it and the rename, by someone who may write the target's directory.
  const OutputTarget examined = ExamineOutputTarget(file.Target);
  if (!examined.Refusal.empty() || ::rename(file.Temporary.c_str(), examined.Path.c_str()) != 0) {
    const int error = examined.Refusal.empty() ? errno : EINVAL;
    file.Refusal = examined.Refusal;
    KeepTemporary(file);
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
  const std::string file = ExamineOutputTarget(target).Path;
  const std::string directory = DirectoryOf(file);
  const std::string prefix = std::string(".").append(BaseName(file)).append(TemporaryMark);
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

bool LockOutputFile(OutputLock& lock, std::string_view target) {
  const std::string file = ExamineOutputTarget(target).Path;
  std::string path = DirectoryOf(file);
  path.append("/.").append(BaseName(file)).append(".unclist-lock");
  // A lock file its last holder removed after this run opened it locks nothing: the
  // lock is taken again on the file the name now gives.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const StopSignalsBlocked blocked;
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
      return false;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(descriptor);
      errno = error;
      return false;
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(descriptor, &held) != 0 || ::stat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino) {
      ::close(descriptor);
      continue;
    }
    if (!RegisterTemporaryFile(path.c_str())) {
      ::unlink(path.c_str());
      ::close(descriptor);
      errno = EMFILE;
      return false;
    }
    lock.Path = std::move(path);
    lock.Descriptor = descriptor;
    return true;
  }
  errno = EAGAIN;
  return false;
}

void UnlockOutputFile(OutputLock& lock) noexcept {
  if (lock.Path.empty()) {
    return;
  }
  // Removed while still held, so that no other run takes a lock on a file about to go.
  const StopSignalsBlocked blocked;
  ::unlink(lock.Path.c_str());
  UnregisterTemporaryFile(lock.Path.c_str());
  ::close(lock.Descriptor);
  lock.Descriptor = -1;
  lock.Path.clear();
}

}  // namespace unclist
