// The file-system side of the cleaning: directories are named by directory
// prefixes (empty, or ending in the platform's separator), entries by their
// bare names. Each directory is read at most once per run into a Listing;
// every later search of it is served from that listing, and a successful
// deletion marks its entry as gone.
#ifndef KOLVAXEN_PLATFORM_FILE_SYSTEM_H_
#define KOLVAXEN_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/error_code.h"
#include "platform/file_system/folded_names.h"

namespace kolvaxen {

// Attribute bits of an entry, as the Windows file system has them. On POSIX
// only kDirectory (never for a link) and kDevice are ever set.
enum Attribute : std::uint32_t {
  kReadOnly = 0x01,
  kHidden = 0x02,
  kSystem = 0x04,
  kVolumeLabel = 0x08,
  kDirectory = 0x10,
  kArchive = 0x20,
  // Neither a regular file, a directory nor a link: on Windows a device, on
  // POSIX a device, FIFO or socket, or an entry whose type could not be
  // learned. Never opened for reading.
  kDevice = 0x40,
};

// One entry of a listing. The name points into the listing's own storage and
// stays valid for the whole run.
struct Entry {
  std::string_view name;
  std::uint32_t attributes = 0;
  // A symbolic link, junction or mount point: never entered. On Windows a
  // reparse point is one only when its tag says so (a cloud folder is none).
  bool is_link = false;
  bool deleted = false;
  // Handed over for deletion, the outcome not yet known.
  bool pending = false;
};

// Whether the entry is a regular file as its listing tells: the only kind
// whose bytes are ever read (FileSystem::ReadEntry), so that opening an
// entry never has effects of its own (a device) or waits (a FIFO).
inline bool IsRegularFile(const Entry& entry) {
  return !(entry.attributes & (kDirectory | kDevice)) && !entry.is_link;
}

// The entries of one directory in ascending byte order of their names, held
// in a single block: a table of fixed-size records followed by the names.
class Listing {
 public:
  class Builder;

  Listing();
  ~Listing();
  Listing(Listing&&) noexcept;
  Listing& operator=(Listing&&) noexcept;

  std::size_t size() const { return size_; }
  // Inline: the walk and the matching ask for every entry of every
  // directory, once for each pattern.
  Entry at(std::size_t index) const {
    const Record& record = records()[index];
    const char* names = reinterpret_cast<const char*>(records() + size_);
    return Entry{std::string_view(names + record.offset, record.length), record.attributes,
                 record.is_link, record.deleted, record.pending};
  }

  // The index of the live entry named exactly `name`, if any: a binary
  // search of the sorted names.
  std::optional<std::size_t> Find(std::string_view name) const;

  // Lookups ignoring case by the platform's rule
  // (platform::EqualNamesIgnoringCase) go through an index of the folded
  // names (FoldedNames), made on the first of them (or before, FoldNames);
  // only on the thread that decides.
  //
  // The first entry not deleted whose name equals `name` ignoring case and
  // that is not a directory (it may be pending).
  std::optional<std::size_t> FindFileIgnoringCase(std::string_view name) const;
  bool HasFileIgnoringCase(std::string_view name) const {
    return FindFileIgnoringCase(name).has_value();
  }
  // Every entry whose name equals `name` ignoring case, deleted ones and
  // directories too, in listing order: the first, and the one after `index`
  // (which must be one of them).
  std::optional<std::size_t> FirstIgnoringCase(std::string_view name) const;
  std::optional<std::size_t> NextIgnoringCase(std::size_t index) const;

  void MarkDeleted(std::size_t index);
  void MarkPending(std::size_t index, bool pending);
  // How many entries are pending.
  std::size_t pending() const { return pending_count_; }

 private:
  struct Record {
    std::uint32_t offset;  // of the name, from the start of the name area
    std::uint32_t length;
    std::uint32_t attributes;
    bool is_link;
    bool deleted;
    bool pending;
  };
  // The block is an array of records; the names follow the last record in
  // the same allocation.
  const Record* records() const { return block_.get(); }
  Record* records() { return block_.get(); }

  FoldedNames& Folded() const;

 public:
  // Makes the index of the folded names now, before anyone looks a name up:
  // on the worker that read the listing ahead, before the walk takes it.
  void FoldNames() const { Folded(); }

 private:
  std::unique_ptr<Record[]> block_;
  std::size_t size_ = 0;
  std::size_t pending_count_ = 0;
  mutable std::unique_ptr<FoldedNames> folded_;
};

// Collects entries in any order and packs them into a Listing. A builder can
// be reused: Build leaves it empty with its scratch capacity kept.
class Listing::Builder {
 public:
  void Add(std::string_view name, std::uint32_t attributes, bool is_link);
  Listing Build();

 private:
  struct Pending {
    std::uint32_t offset;
    std::uint32_t length;
    std::uint32_t attributes;
    bool is_link;
  };
  std::string names_;
  std::unique_ptr<Pending[]> pending_;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
};

// A directory as the file system layer knows it for the rest of the run:
// the ids a run meets are numbered from 0 up, one after another, so that
// what is kept per directory can be kept by id.
using DirectoryId = std::size_t;

// Why deletions failed, by directory and entry: only failures are kept.
class DeletionErrors {
 public:
  void Record(DirectoryId dir, std::size_t index, ErrorCode error) {
    if (error != 0) errors_[Key(dir, index)] = error;
  }
  ErrorCode Of(DirectoryId dir, std::size_t index) const {
    auto found = errors_.find(Key(dir, index));
    return found == errors_.end() ? 0 : found->second;
  }

 private:
  static std::uint64_t Key(DirectoryId dir, std::size_t index) {
    return (static_cast<std::uint64_t>(dir) << 32) | index;
  }
  std::unordered_map<std::uint64_t, ErrorCode> errors_;
};

// What the target the user named turned out to be.
struct TargetLook {
  enum Kind {
    kDirectory,      // a directory that can be searched
    kMissing,        // nothing there
    kNotADirectory,  // something there, but no directory
    kUnsearchable,   // a directory that cannot be searched, or a path that cannot be followed
  };
  Kind kind = kDirectory;
  ErrorCode error = 0;  // why, for kUnsearchable
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Ends everything beside the walk: every deletion settled, every handle
  // closed, every worker joined. Nothing is asked of the file system after
  // it; what is left to its destruction is memory, which a process about
  // to end may leave to the system.
  virtual void Finish() {}

  // Looks once at the target the user named, at the directory prefix
  // `path` (a link is followed), before anything else: whether the walk
  // could start there. Changes nothing.
  virtual TargetLook LookAtTarget(const std::string& path) = 0;

  // The directory at `path`, as the user named it (a link is followed). The
  // same path gives the same directory for the whole run; one that cannot
  // be opened may be given too, with its ListingError.
  virtual std::optional<DirectoryId> OpenRoot(const std::string& path) = 0;

  // The subdirectory that entry `index` of the listing of `parent` names.
  // Never a link: nothing below a root is reached through one.
  virtual std::optional<DirectoryId> OpenChild(DirectoryId parent, std::size_t index) = 0;

  // The directory `dir` was opened from (OpenChild); none for a root, so
  // that nothing above the directory the user named is ever reached.
  virtual std::optional<DirectoryId> Parent(DirectoryId dir) = 0;

  // The listing of `dir`, read on first use and kept for the run; nullptr
  // when the directory cannot be searched. The listing stays valid, at the
  // same address, for the rest of the run.
  virtual Listing* ListDirectory(DirectoryId dir) = 0;

  // Why ListDirectory gave no listing of `dir`: the system's error from
  // opening or reading it, the same for the rest of the run; 0 when it was
  // listed, or was passed over on purpose (the root of another mount, a
  // directory swapped for a link).
  virtual ErrorCode ListingError(DirectoryId dir) = 0;

  // Hands entry `index` of the listing of `dir` over for deletion (never a
  // directory; a link itself, never its target). The entry is marked
  // deleted once it has gone; until its outcome is known it may be pending.
  virtual void DeleteEntry(DirectoryId dir, std::size_t index) = 0;
  // Hands the entries `indexes` of `dir` over together, in that order, as
  // DeleteEntry does each: the deletions one pattern finds in a directory.
  // A file system that gathers deletions into jobs takes them in one go.
  virtual void DeleteEntries(DirectoryId dir, const std::vector<std::size_t>& indexes) {
    for (std::size_t index : indexes) DeleteEntry(dir, index);
  }

  // The outcome of handing entry `index` of `dir` over: 0 when it has gone,
  // else why it could not be deleted. Waits for the outcome if need be.
  virtual ErrorCode DeletionError(DirectoryId dir, std::size_t index) = 0;

  // Why deleting entry `index` of `dir` would fail now, by the system's
  // rules, or 0 when it would succeed. Changes nothing.
  virtual ErrorCode PredictDeletion(DirectoryId dir, std::size_t index) = 0;

  // Which subdirectories a walk from `root` enters, and which entries make
  // it look names up ignoring case in their directory (FindFileIgnoringCase
  // and the others; pure functions of the entry, safe on any thread): the
  // file system may open and read them, and make the index of a listing's
  // folded names, before the walk asks, where that pays. Nothing the walk
  // sees changes.
  using EntryRule = bool (*)(const Entry& entry);
  using EnterRule = EntryRule;
  virtual void ReadAhead(DirectoryId /*root*/, EnterRule /*enters*/,
                         EntryRule /*looked_up*/ = nullptr) {}

  // The walk has reached `dir`: it has passed every directory before it in
  // its order (depth first, in listing order) but those above it. A listing
  // asked for elsewhere, ahead of the walk, is no arrival.
  virtual void WalkReached(DirectoryId /*dir*/) {}

  // The run has nothing left to delete or ask in `dir` as far as the walk
  // can tell, and the walk enters nothing below it: a file system that keeps
  // a bounded number of directories open may close its handle before
  // others. Only a hint: whatever is asked there later is answered as ever.
  virtual void NothingLeftIn(DirectoryId /*dir*/) {}

  // Which entries the run will ask EntrySize of, and a dry run also
  // PredictDeletion (a pure function of the name, safe on any thread): the
  // file system may ask the system about them before the walk does, where
  // that pays, on workers too. The answers are the same.
  using AskedRule = std::function<bool(std::string_view name)>;
  virtual void AskAhead(AskedRule /*asked*/) {}
  // Whether `entry` is one that `asked` names: a file, never a directory.
  static bool IsAsked(const AskedRule& asked, const Entry& entry) {
    return !(entry.attributes & kDirectory) && asked(entry.name);
  }

  // Waits until every deletion handed over in `dir`, or anywhere, has its
  // outcome, and the listings show it.
  virtual void Settle(DirectoryId /*dir*/) {}
  virtual void SettleAll() {}

  // 0 while the target is reachable; once it is lost, the system's reason.
  // An operation that fails with an error that can mean the file system
  // itself is gone is followed by one question to the root, through its
  // open handle: when that fails too, the target is lost. From then on
  // nothing more is deleted, read or asked: what was under way ends with
  // what the system answered, deletions handed over but not begun stay
  // pending (they were never tried), and every further operation fails at
  // once.
  virtual ErrorCode TargetLost() const { return 0; }

  // The size in bytes of entry `index` of `dir` (a link's own size).
  virtual std::optional<std::uint64_t> EntrySize(DirectoryId dir, std::size_t index) = 0;

  // The bytes of entry `index` of `dir`, a plain file of at most `max_size`
  // bytes, read through the directory (never through a link); nullopt when
  // it is anything else or cannot be read. An entry that its listing does
  // not tell a regular file (IsRegularFile) is never opened.
  virtual std::optional<std::string> ReadEntry(DirectoryId dir, std::size_t index,
                                               std::size_t max_size) = 0;
};

}  // namespace kolvaxen

#endif  // KOLVAXEN_PLATFORM_FILE_SYSTEM_H_
