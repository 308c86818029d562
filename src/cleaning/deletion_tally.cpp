// What a run that counts (letter "Z", a dry run) was handed over and how it
// ended: DeletionTally of tree_cleaning.h.
#include <string>
#include <utility>

#include "cleaning/tree_cleaning.h"
#include "flags.h"

namespace kolvaxen {

void DeletionTally::Add(FileSystem& fs, const Directory& dir, std::size_t index,
                        ErrorCode predicted) {
  if (handed_over_.empty() || handed_over_[handed_over_.size() - 1].dir != dir.id) {
    prefixes_.push_back(dir.prefix);
  }
  handed_over_.emplace_back() = HandedOver{dir.id, index, prefixes_.size() - 1,
                                           fs.EntrySize(dir.id, index).value_or(0), predicted};
}

void DeletionTally::AddUnsearchable(FileSystem& fs, const std::string& prefix, DirectoryId dir) {
  if (!unsearchable_met_.insert(dir).second) return;
  ErrorCode error = fs.ListingError(dir);
  if (error != 0) unsearchable_.push_back(Failure{prefix, error});
}

DeletionTally::Totals DeletionTally::Finish(FileSystem& fs) const {
  if (!DryRun) fs.SettleAll();
  Totals totals;
  bool lost = fs.TargetLost() != 0;
  for (const HandedOver& file : handed_over_) {
    // Still pending now: the target was lost before its deletion began.
    if (lost && !DryRun) {
      const Listing* listing = fs.ListDirectory(file.dir);
      if (listing && listing->at(file.index).pending) continue;
    }
    ErrorCode error = DryRun ? file.predicted : fs.DeletionError(file.dir, file.index);
    if (error == 0) {
      ++totals.files;
      totals.bytes += file.size;
      continue;
    }
    const Listing* listing = fs.ListDirectory(file.dir);
    std::string path = prefixes_[file.prefix];
    if (listing) path.append(listing->at(file.index).name);
    totals.failures.push_back(Failure{std::move(path), error});
  }
  totals.unsearchable = unsearchable_;
  return totals;
}

}  // namespace kolvaxen
