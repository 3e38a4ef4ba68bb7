/*
 * Records where each file of a staging stands and, from a signal handler, puts the earlier state
 * back. The owner writes a file's name, folder and numbers first and its atomic state last, so a
 * handler that sees a state also sees the data it depends on. undoAll goes through the registered
 * records, and undo_ rebuilds the hidden names on the stack and renames or deletes relative to
 * folders held open. Each step it handles clears its state bits, so later passes skip that work.
 */
#include "core/CrashRecord.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qdcore {

namespace {

// The records a signal handler reaches: those of the stagings alive.
std::array<std::atomic<CrashRecord*>, 8> live{};

constexpr std::size_t kNameBlock = 16 * 1024;

// A name of up to NAME_MAX bytes and what the run adds to it.
class HiddenName {
 public:
  // "." + name + "." + pid, then "." + n unless it is 0, then `suffix`.
  HiddenName(const CrashRecord::File& f, pid_t pid, std::uint32_t n, const char* suffix) noexcept {
    // Name "a.h5" with pid 42, number 3 and suffix ".tmp" gives ".a.h5.42.3.tmp"; with number 0 it
    // gives ".a.h5.42.tmp".
    add(".");
    add(f.name, f.length);
    add(".");
    number(static_cast<unsigned long>(pid));
    if (n > 0) {
      add(".");
      number(n);
    }
    add(suffix);
  }
  const char* c_str() const noexcept { return text_; }

 private:
  void add(const char* s, std::size_t n) noexcept {
    // Cuts what does not fit and keeps one byte for the terminator.
    n = std::min(n, sizeof text_ - 1 - size_);
    std::memcpy(text_ + size_, s, n);
    size_ += n;
    text_[size_] = '\0';
  }
  void add(const char* s) noexcept { add(s, std::strlen(s)); }
  void number(unsigned long v) noexcept {
    char digits[24];
    std::size_t n = 0;
    // Digits fill the buffer from its end: 407 puts '7', '0' and '4' at indexes 23, 22 and 21, and
    // the last 3 characters are added. The do-while makes 0 print as "0".
    do {
      digits[sizeof digits - 1 - n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0);
    add(digits + sizeof digits - n, n);
  }

  char text_[512] = {};
  std::size_t size_ = 0;
};

// The name itself, terminated.
class PlainName {
 public:
  // Stored names are packed without a terminator, so the system calls need this copy.
  explicit PlainName(const CrashRecord::File& f) noexcept {
    const std::size_t n = std::min<std::size_t>(f.length, sizeof text_ - 1);
    std::memcpy(text_, f.name, n);
    text_[n] = '\0';
  }
  const char* c_str() const noexcept { return text_; }

 private:
  char text_[512] = {};
};

bool exists(int folder, const char* name) noexcept {
  struct stat status {};
  // Links are not followed, so a link with no target still counts as a taken name.
  return ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// Renames unless `to` exists.
void renameToNewName(int folder, const char* from, const char* to) noexcept {
  if (::syscall(SYS_renameat2, folder, from, folder, to, RENAME_NOREPLACE) == 0) return;
  // EINVAL or ENOSYS means that the file system or kernel lacks the no-replace rename, so the
  // check is made separately. After another error, such as EEXIST, nothing is renamed.
  if ((errno == EINVAL || errno == ENOSYS) && !exists(folder, to)) ::renameat(folder, from, folder, to);
}

}  // namespace

CrashRecord::CrashRecord() : pid_(::getpid()) {
  for (std::atomic<CrashRecord*>& slot : live) {
    // A failed exchange writes the slot's value into `none`, so it must be null again for each
    // slot. With all eight slots taken the record stays unregistered and undoAll does not visit
    // it.
    CrashRecord* none = nullptr;
    if (slot.compare_exchange_strong(none, this)) break;
  }
}

CrashRecord::~CrashRecord() {
  for (std::atomic<CrashRecord*>& slot : live) {
    // Leaves the list before the members are destroyed; `self` is set anew because a failed
    // exchange overwrites it.
    CrashRecord* self = this;
    slot.compare_exchange_strong(self, nullptr);
  }
}

void CrashRecord::holdFolders(const std::vector<std::filesystem::path>& folders) {
  for (std::size_t i = folders_.size(); i < folders.size(); ++i) {
    Descriptor fd(::open(folders[i].c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    // A folder that failed to open still takes its place, holding -1, so later folders keep their
    // indexes.
    folders_.claim(i) = std::move(fd);
    folders_.publish();
  }
}

const char* CrashRecord::store_(std::string_view name) {
  // A name never spans two blocks; the rest of the old block is left unused. A 20-byte name with
  // 10 bytes free starts a new block of 16384 and leaves 16364. Old blocks stay in names_, so
  // pointers already handed out remain valid.
  if (names_.empty() || namesFree_ < name.size()) {
    const std::size_t size = std::max(kNameBlock, name.size());
    names_.push_back(std::make_unique<char[]>(size));
    namesNext_ = names_.back().get();
    namesFree_ = size;
  }
  char* at = namesNext_;
  std::memcpy(at, name.data(), name.size());
  namesNext_ += name.size();
  namesFree_ -= name.size();
  return at;
}

void CrashRecord::name(List list, std::size_t i, std::uint32_t folder, std::string_view name, bool document) {
  Files& files = files_(list);
  // When an entry is reused, its state is cleared before its fields change, so the handler does
  // not act on a half-written name.
  if (i < files.size()) files[i].state.store(0, std::memory_order_release);
  const char* stored = store_(name);
  File& f = files.claim(i);
  f.name = stored;
  f.length = static_cast<std::uint16_t>(std::min<std::size_t>(name.size(), UINT16_MAX));
  f.document = document;
  f.folder = folder;
  files.publish();
}

std::uint8_t CrashRecord::state(List list, std::size_t i) const {
  return files_(list)[i].state.load(std::memory_order_relaxed);
}

void CrashRecord::set(List list, std::size_t i, std::uint8_t state) {
  files_(list)[i].state.store(state, std::memory_order_release);
}

void CrashRecord::setHidden(List list, std::size_t i, std::uint32_t hidden, std::uint8_t state) {
  File& f = files_(list)[i];
  // The number goes in before the state that makes the handler use it; the release store keeps
  // that order.
  f.hidden = hidden;
  f.state.store(state, std::memory_order_release);
}

void CrashRecord::setAside(List list, std::size_t i, std::uint32_t aside, std::uint8_t state) {
  File& f = files_(list)[i];
  f.aside = aside;
  f.state.store(state, std::memory_order_release);
}

bool CrashRecord::undoAll() noexcept {
  bool kept = false;
  for (std::atomic<CrashRecord*>& slot : live) {
    CrashRecord* record = slot.load(std::memory_order_acquire);
    if (!record) continue;
    record->undo_();
    // Read after undo_, and one kept record is enough to make the result true.
    kept = kept || record->kept_.load(std::memory_order_acquire);
  }
  return kept;
}

void CrashRecord::undo_() noexcept {
  // Folder numbers past those published are never used: a file names its
  // folder only after the folder was held.
  int folders[64];
  std::size_t count = 0;
  bool many = false;
  folders_.walk([&](const Descriptor& fd) {
    if (count < sizeof folders / sizeof folders[0])
      folders[count++] = fd.get();
    else
      many = true;
  });
  // Folders 0 to 63 come from the array; a higher index walks the blocks again. The result is -1
  // for a folder that is unpublished or could not be opened, and the callers skip such files.
  const auto folderOf = [&](const File& f) {
    if (f.folder < count) return folders[f.folder];
    if (!many) return -1;
    std::size_t i = 0;
    int found = -1;
    folders_.walk([&](const Descriptor& fd) {
      if (i++ == f.folder) found = fd.get();
    });
    return found;
  };
  const pid_t pid = pid_;
  const bool kept = kept_.load(std::memory_order_acquire);

  const auto putBackAside = [&](File& f, bool document) {
    const int folder = folderOf(f);
    const std::uint8_t s = f.state.load(std::memory_order_acquire);
    if (folder < 0 || f.document != document || (s & (kAside | kGoingAside)) == 0) return;
    const HiddenName aside(f, pid, f.aside, ".old");
    if (kept) {
      // In a kept record, only a file known to be aside is deleted; one still going aside is left
      // where it is.
      if ((s & kAside) != 0) ::unlinkat(folder, aside.c_str(), 0);
    } else {
      const PlainName name(f);
      // A rename aside under way went through when the name is free and the name aside taken.
      if ((s & kAside) != 0 || (!exists(folder, name.c_str()) && exists(folder, aside.c_str())))
        renameToNewName(folder, aside.c_str(), name.c_str());
    }
    f.state.store(s & ~(kAside | kGoingAside), std::memory_order_release);
  };

  if (!kept) {
    // The new documents go first, so that none names data of the other run.
    for (const bool document : {true, false})
      outputs_.walk([&](File& f) {
        const int folder = folderOf(f);
        std::uint8_t s = f.state.load(std::memory_order_acquire);
        if (folder < 0 || f.document != document) return;
        const PlainName name(f);
        if ((s & kMoving) != 0) {
          const HiddenName temporary(f, pid, f.hidden, ".tmp");
          // A temporary still under its hidden name shows that the rename did not happen. State 3
          // (kTemporary with kMoving) becomes 1 if it is there, and the file is left to the last
          // pass; otherwise it becomes 5, and the file at the target is removed.
          s = static_cast<std::uint8_t>((s & ~kMoving) | (exists(folder, temporary.c_str()) ? 0 : kTarget));
        }
        if ((s & kTarget) == 0) return;
        s = static_cast<std::uint8_t>(s & ~(kTarget | kTemporary));
        // Documents do not take this path: a new one is deleted here, and its earlier version
        // returns only after the earlier data.
        if (!document && (s & kAside) != 0) {
          // The earlier file replaces the new one in one rename.
          const HiddenName aside(f, pid, f.aside, ".old");
          if (::renameat(folder, aside.c_str(), folder, name.c_str()) == 0) s = static_cast<std::uint8_t>(s & ~kAside);
        } else {
          ::unlinkat(folder, name.c_str(), 0);
        }
        f.state.store(s, std::memory_order_release);
      });
  }
  // The earlier data comes back before the earlier documents that name it.
  for (const bool document : {false, true}) {
    outputs_.walk([&](File& f) { putBackAside(f, document); });
    earlier_.walk([&](File& f) { putBackAside(f, document); });
  }
  outputs_.walk([&](File& f) {
    const int folder = folderOf(f);
    const std::uint8_t s = f.state.load(std::memory_order_acquire);
    // Runs for kept records too, and covers the interrupted renames that the first pass left in
    // kMoving.
    if (folder < 0 || (s & (kTemporary | kMoving)) == 0) return;
    const HiddenName temporary(f, pid, f.hidden, ".tmp");
    ::unlinkat(folder, temporary.c_str(), 0);
    f.state.store(0, std::memory_order_release);
  });
}

}  // namespace qdcore
