/*
 * Packs names collected in any order into one sorted block, then answers exact lookups by binary
 * search and lookups ignoring case through an index made on demand. The Builder sorts small
 * records that refer to a shared string of names, and Build copies both into the final block.
 * After that the entries keep their places and just the deleted and pending flags change, which is
 * why the index stays valid.
 */
#include <algorithm>
#include <cstring>

#include "platform/file_system/file_system.h"
#include "platform/platform.h"

namespace kolvaxen {

Listing::Listing() = default;
Listing::~Listing() = default;
Listing::Listing(Listing&&) noexcept = default;
Listing& Listing::operator=(Listing&&) noexcept = default;

std::optional<std::size_t> Listing::Find(std::string_view name) const {
  std::size_t low = 0, high = size_;
  while (low < high) {
    std::size_t middle = low + (high - low) / 2;
    // Compares bytes as unsigned values, the same order Build sorts by; the search depends on the
    // two agreeing.
    int order = at(middle).name.compare(name);
    if (order == 0) {
      if (records()[middle].deleted) return std::nullopt;
      return middle;
    }
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return std::nullopt;
}

FoldedNames& Listing::Folded() const {
  // The index holds entry numbers and no pointer to this listing, so it can move along with it.
  if (!folded_) folded_ = std::make_unique<FoldedNames>(*this);
  return *folded_;
}

namespace {

std::optional<std::size_t> Found(std::uint32_t index) {
  if (index == FoldedNames::kNone) return std::nullopt;
  return index;
}

}  // namespace

std::optional<std::size_t> Listing::FindFileIgnoringCase(std::string_view name) const {
  FoldedNames& folded = Folded();
  std::uint32_t first = folded.First(*this, name);
  return first == FoldedNames::kNone ? std::nullopt : Found(folded.FirstLiveFile(*this, first));
}

std::optional<std::size_t> Listing::FirstIgnoringCase(std::string_view name) const {
  return Found(Folded().First(*this, name));
}

std::optional<std::size_t> Listing::NextIgnoringCase(std::size_t index) const {
  return Found(Folded().Next(static_cast<std::uint32_t>(index)));
}

void Listing::MarkDeleted(std::size_t index) {
  // Takes the entry out of the pending count first, if it was in it.
  MarkPending(index, false);
  records()[index].deleted = true;
}

void Listing::MarkPending(std::size_t index, bool pending) {
  Record& record = records()[index];
  // Without this, clearing an entry that is not pending would take the unsigned count below zero.
  if (record.pending == pending) return;
  record.pending = pending;
  pending_count_ = pending ? pending_count_ + 1 : pending_count_ - 1;
}

void Listing::Builder::Add(std::string_view name, std::uint32_t attributes, bool is_link) {
  if (count_ == capacity_) {
    std::size_t capacity = capacity_ ? capacity_ * 2 : 64;
    std::unique_ptr<Pending[]> grown(new Pending[capacity]);
    std::copy(pending_.get(), pending_.get() + count_, grown.get());
    pending_ = std::move(grown);
    capacity_ = capacity;
  }
  // An offset, not a pointer: names_ may move its bytes as it grows.
  pending_[count_++] = Pending{static_cast<std::uint32_t>(names_.size()),
                               static_cast<std::uint32_t>(name.size()), attributes, is_link};
  names_.append(name);
}

Listing Listing::Builder::Build() {
  const char* names = names_.data();
  auto name_of = [names](const Pending& p) { return std::string_view(names + p.offset, p.length); };
  std::sort(pending_.get(), pending_.get() + count_,
            [&](const Pending& a, const Pending& b) { return name_of(a) < name_of(b); });

  Listing listing;
  // Rounds the name bytes up to whole records. With 16-byte records, 20 bytes of names need (20 +
  // 15) / 16 = 2 extra ones.
  std::size_t record_count = count_ + (names_.size() + sizeof(Record) - 1) / sizeof(Record);
  listing.block_.reset(new Record[record_count ? record_count : 1]);
  listing.size_ = count_;
  Record* records = listing.records();
  char* name_area = reinterpret_cast<char*>(records + count_);
  // Names are laid out anew in sorted order, so offsets are counted afresh instead of taken from
  // p.
  std::uint32_t offset = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    const Pending& p = pending_[i];
    std::memcpy(name_area + offset, names + p.offset, p.length);
    records[i] = Record{offset, p.length, p.attributes, p.is_link, false, false};
    offset += p.length;
  }
  names_.clear();
  count_ = 0;
  return listing;
}

}  // namespace kolvaxen
