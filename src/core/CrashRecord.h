#pragma once
// Where the files of an output staging are at this moment, kept so that a
// handler of a fatal signal can undo what the staging did with calls that are
// safe in a signal handler: no memory is allocated and nothing is read that
// the run may be changing at the moment of the signal. Each file keeps its
// name, its folder (held open) and the numbers of its hidden names; its state
// is one atomic word, changed before each step the handler must not undo (a
// deletion) and after each step it must undo (a creation or a rename), a
// rename under way marked as such. Storage grows in blocks that never move,
// each published only once it is whole.
#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "core/Descriptor.h"

namespace qdcore {

// Append-only storage whose items never move; `walk` may run in a signal
// handler while the owner is appending.
template <class T, std::size_t N>
class StableBlocks {
 public:
  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return blocks_[i / N]->items[i % N]; }
  const T& operator[](std::size_t i) const { return blocks_[i / N]->items[i % N]; }
  // The item at `i`, which is `size()` or less; a new one is default-made.
  // Published by `publish`.
  T& claim(std::size_t i) {
    if (i < size_) return (*this)[i];
    if (size_ % N == 0) {
      blocks_.push_back(std::make_unique<Block>());
      Block* added = blocks_.back().get();
      if (blocks_.size() == 1)
        first_.store(added, std::memory_order_release);
      else
        blocks_[blocks_.size() - 2]->next.store(added, std::memory_order_release);
    }
    ++size_;
    return (*this)[size_ - 1];
  }
  // Makes the items claimed so far visible to `walk`.
  void publish() {
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      const std::size_t used = b + 1 < blocks_.size() ? N : size_ - b * N;
      blocks_[b]->used.store(static_cast<std::uint32_t>(used), std::memory_order_release);
    }
  }
  template <class F>
  void walk(F f) noexcept {
    for (Block* b = first_.load(std::memory_order_acquire); b; b = b->next.load(std::memory_order_acquire)) {
      const std::uint32_t used = b->used.load(std::memory_order_acquire);
      for (std::uint32_t i = 0; i < used; ++i) f(b->items[i]);
    }
  }

 private:
  struct Block {
    std::array<T, N> items;
    std::atomic<std::uint32_t> used{0};
    std::atomic<Block*> next{nullptr};
  };
  std::vector<std::unique_ptr<Block>> blocks_;
  std::atomic<Block*> first_{nullptr};
  std::size_t size_ = 0;
};

class CrashRecord {
 public:
  // A file's state: bits of where it is.
  enum State : std::uint8_t {
    kTemporary = 1,  // the run's temporary exists under its hidden name
    kMoving = 2,     // the temporary is being renamed onto its target
    kTarget = 4,     // the run's file is at the target
    kGoingAside = 8,  // the earlier file at the name is being renamed aside, as `aside`
    kAside = 16,      // the earlier file at the name is aside, as `aside`
  };
  struct File {
    const char* name = nullptr;  // in the record's names
    std::uint16_t length = 0;
    bool document = false;
    std::uint32_t folder = 0;
    std::uint32_t hidden = 0;  // the number of its temporary's name
    std::uint32_t aside = 0;   // the number of its name aside
    std::atomic<std::uint8_t> state{0};
  };
  // The files of a staging: the outputs, by their order of registration, and
  // the earlier files the output replaces, by their order in the search.
  enum class List { Output, Earlier };

  CrashRecord();
  CrashRecord(const CrashRecord&) = delete;
  CrashRecord& operator=(const CrashRecord&) = delete;
  ~CrashRecord();

  // Holds the folders of `folders` from the first not yet held on, opened by
  // their index; one that cannot be opened stays unusable.
  void holdFolders(const std::vector<std::filesystem::path>& folders);
  // Sets file `i` of `list` (at most the count of files) to `name` in folder
  // `folder`, in no state: the state comes with `set`.
  void name(List list, std::size_t i, std::uint32_t folder, std::string_view name, bool document);
  // The state of file `i`; changes it, and its numbers with it.
  std::uint8_t state(List list, std::size_t i) const;
  void set(List list, std::size_t i, std::uint8_t state);
  void setHidden(List list, std::size_t i, std::uint32_t hidden, std::uint8_t state);
  void setAside(List list, std::size_t i, std::uint32_t aside, std::uint8_t state);
  // The output is in place and the run reported: what is aside goes.
  void keep() { kept_.store(true, std::memory_order_release); }

  // Async-signal-safe: puts back what every live record holds. New documents
  // go first, then each new data file gives way to the earlier one or goes,
  // the earlier files come back under their names, and the temporaries go. A
  // kept record only drops what it keeps aside. True when a record was kept.
  static bool undoAll() noexcept;

 private:
  using Files = StableBlocks<File, 256>;
  Files& files_(List list) { return list == List::Output ? outputs_ : earlier_; }
  const Files& files_(List list) const { return list == List::Output ? outputs_ : earlier_; }
  // Keeps `name` in storage that never moves.
  const char* store_(std::string_view name);
  void undo_() noexcept;

  pid_t pid_;
  StableBlocks<Descriptor, 64> folders_;  // by the staging's folder index
  Files outputs_;
  Files earlier_;
  std::vector<std::unique_ptr<char[]>> names_;
  char* namesNext_ = nullptr;
  std::size_t namesFree_ = 0;
  std::atomic<bool> kept_{false};
};

}  // namespace qdcore
