// Files in one folder (the data directory or the assets) with atomic writes, listing and use times.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/files.h"
#include "foundation/log.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// A name must stay inside the store's folder: relative, forward slashes only, no "..".
bool NameStaysInside(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  // A NUL would end the path early in the system calls, so the name checked would not be the name
  // opened.
  if (name.find('\\') != std::string::npos || name.find('\0') != std::string::npos) return false;
  size_t start = 0;
  // Compares whole segments, so "a/../b" is refused and "a..b" passes.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

// Reads errno, so call it before anything else that may change it.
std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so the loop goes on from `done`; an interrupted call
    // is repeated.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Makes the rename itself durable; failure here loses nothing already written.
void SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool FileStore::Exists(const std::string& name) const {
  if (!NameStaysInside(name)) return false;
  std::error_code ec;
  // The error_code form turns a failed lookup into false rather than an exception.
  return fs::is_regular_file(PathOf(name), ec);
}

namespace {

// The whole of an open file, read in one go into `out` (a vector of bytes or a string).
template <class Buffer>
bool ReadWhole(int fd, Buffer& out) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  // The reported size is a first guess; the read that returns 0 marks the end. A 10-byte file
  // fills 10 bytes, grows the buffer to 4106, reads 0 and is cut back to 10.
  out.resize(static_cast<size_t>(st.st_size > 0 ? st.st_size : 0));
  size_t done = 0;
  for (;;) {
    if (done == out.size()) out.resize(out.size() + 4096);  // grown since, or a file of no known size
    ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  out.resize(done);
  return true;
}

// Opens a plain file of the store for reading; -1 when it is not one.
int OpenToRead(const FileStore& store, const std::string& name) {
  if (!store.Exists(name)) return -1;
  return ::open(store.PathOf(name).c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace

std::optional<std::vector<uint8_t>> FileStore::Read(const std::string& name) const {
  int fd = OpenToRead(*this, name);
  if (fd < 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  bool ok = ReadWhole(fd, bytes);
  ::close(fd);
  if (!ok) return std::nullopt;
  return bytes;
}

std::optional<std::string> FileStore::ReadText(const std::string& name) const {
  int fd = OpenToRead(*this, name);
  if (fd < 0) return std::nullopt;
  std::string text;
  bool ok = ReadWhole(fd, text);
  ::close(fd);
  if (!ok) return std::nullopt;
  return text;
}

bool FileStore::ForEachLine(const std::string& name,
                            const std::function<bool(std::string_view line, uint64_t offset)>& line) const {
  int fd = OpenToRead(*this, name);
  if (fd < 0) return false;
  constexpr size_t kBlock = 1 << 20;
  std::string buffer;
  size_t begin = 0, end = 0;  // the unread part of the buffer
  uint64_t offset = 0;        // of buffer[begin] in the file
  bool ok = true;
  for (;;) {
    // Every whole line in the buffer, then more of the file behind the piece that is left.
    while (const void* found = std::memchr(buffer.data() + begin, '\n', end - begin)) {
      const size_t lf = static_cast<size_t>(static_cast<const char*>(found) - buffer.data());
      // The view points into `buffer`, which is shifted and resized later, so the callback must
      // copy what it wants to keep. Returning false ends the walk as a success, without the last
      // piece.
      if (!line(std::string_view(buffer.data() + begin, lf - begin), offset)) {
        ::close(fd);
        return true;
      }
      // Steps over the line feed as well: with "ab", a line feed and "cd", lf is 2 and the next
      // piece starts at offset 3.
      offset += lf + 1 - begin;
      begin = lf + 1;
    }
    // The unfinished line moves to the front of the buffer. `offset` already belongs to its first
    // byte, so it stays as it is.
    buffer.erase(0, begin);
    end -= begin;
    begin = 0;
    // Leaves a full block free behind the leftover, so a line longer than 1 MiB makes the buffer
    // grow until its line feed is found. Bytes past `end` are not file data.
    if (buffer.size() < end + kBlock) buffer.resize(end + kBlock);
    ssize_t n = ::read(fd, buffer.data() + end, kBlock);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    end += static_cast<size_t>(n);
  }
  ::close(fd);
  if (ok) line(std::string_view(buffer.data(), end), offset);  // after the last line feed: the last piece
  return ok;
}

std::optional<std::string> FileStore::ReadRange(const std::string& name, uint64_t offset, size_t bytes) const {
  int fd = OpenToRead(*this, name);
  if (fd < 0) return std::nullopt;
  std::string text(bytes, '\0');
  size_t done = 0;
  while (done < bytes) {
    ssize_t n = ::pread(fd, text.data() + done, bytes - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // The end of the file and an error both stop the loop, and a short result is then turned into
    // nothing. Asking for 0 bytes gives an empty string.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  if (done < bytes) return std::nullopt;
  return text;
}

bool FileStore::Write(const std::string& name, const std::vector<uint8_t>& bytes, std::string* error) {
  auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  if (!NameStaysInside(name)) return fail("file name leaves the folder: \"" + name + "\"");
  const std::string path = PathOf(name);
  const std::string folder = fs::path(path).parent_path().string();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail("cannot create folder " + folder + ": " + ec.message());

  // The temporary sits in the target's folder because rename works only within one file system.
  // mkstemp replaces the X's with a unique ending, so two writes of one name do not share a
  // temporary.
  std::string temp = path + ".tmp-XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail(ErrnoText("cannot create " + temp));
  // The sync comes before the rename: otherwise a crash could leave the new name in place with its
  // contents not yet on disk.
  if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) {
    // Takes the text before close and unlink, which may overwrite errno.
    const std::string text = ErrnoText("cannot write " + path);
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(text);
  }
  // close can still report a failed write, so the old file is replaced only after it succeeds.
  if (::close(fd) != 0) {
    const std::string text = ErrnoText("cannot write " + path);
    ::unlink(temp.c_str());
    return fail(text);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string text = ErrnoText("cannot replace " + path);
    ::unlink(temp.c_str());
    return fail(text);
  }
  SyncFolder(folder);
  return true;
}

bool FileStore::Remove(const std::string& name) {
  if (!Exists(name)) return false;
  return ::unlink(PathOf(name).c_str()) == 0;
}

bool FileStore::Move(const std::string& from, const std::string& to) {
  if (!Exists(from) || !NameStaysInside(to)) return false;
  std::error_code ec;
  fs::create_directories(fs::path(PathOf(to)).parent_path(), ec);
  // A file already at `to` is replaced by the rename.
  if (ec || ::rename(PathOf(from).c_str(), PathOf(to).c_str()) != 0) return false;
  SyncFolder(fs::path(PathOf(to)).parent_path().string());
  return true;
}

bool FileStore::Touch(const std::string& name) {
  if (!Exists(name)) return false;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const timespec times[2] = {now, now};  // access and modification
  return ::utimensat(AT_FDCWD, PathOf(name).c_str(), times, 0) == 0;
}

std::vector<FileStore::Entry> FileStore::List(const std::string& sub) const {
  std::vector<Entry> entries;
  if (!sub.empty() && !NameStaysInside(sub)) return entries;
  const std::string folder = sub.empty() ? root_ : PathOf(sub);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return entries;
  while (const dirent* item = ::readdir(dir)) {
    struct stat info {};
    // Links are not followed, so they fail the regular-file test, as do folders, "." and "..". An
    // entry that vanished since readdir is skipped too. The result keeps readdir's order, which is
    // not sorted.
    if (::fstatat(::dirfd(dir), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    entries.push_back(Entry{item->d_name, static_cast<uint64_t>(info.st_size),
                            int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec});
  }
  ::closedir(dir);
  return entries;
}

int FileStore::RemoveLeftoverTemps(const std::string& sub) {
  if (!sub.empty() && !NameStaysInside(sub)) return 0;
  // "save.json.tmp-a1B2c3" matches: after ".tmp" come a dash and six letters or digits, the shape
  // mkstemp gives in Write. "save.json.tmp" matches in the root alone, and ".tmp" with nothing
  // before it does not match. A Write still under way has such a file too, so run this when none
  // is.
  auto isTemp = [&](const std::string& name) {
    size_t mark = name.rfind(".tmp");
    if (mark == std::string::npos || mark == 0) return false;
    std::string rest = name.substr(mark + 4);
    if (rest.empty()) return sub.empty();
    return rest.size() == 7 && rest[0] == '-' &&
           std::all_of(rest.begin() + 1, rest.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
  };
  std::error_code ec;
  fs::directory_iterator it(sub.empty() ? root_ : PathOf(sub), ec), end;
  int removed = 0;
  // A folder that cannot be opened or read on ends the loop quietly, with the count so far.
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError) || !isTemp(it->path().filename().string())) continue;
    if (::unlink(it->path().c_str()) == 0) {
      ++removed;
      LogInfo("Removed " + it->path().string() + ", left by a write that was cut short");
    }
  }
  return removed;
}

}  // namespace platform
