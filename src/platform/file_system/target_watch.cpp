/*
 * Asks the root after a suspicious error, and latches the first failed answer as the loss.
 */
#include "platform/file_system/target_watch.h"

#include "platform/file_system/lost_file_system.h"

namespace kolvaxen::platform {

ErrorCode TargetWatch::Check(TreeNode& node, ErrorCode error) {
  if (error != 0 && lost_ == 0 && MayMeanFileSystemGone(error)) AskRootAbove(node);
  return error;
}

void TargetWatch::AskRootAbove(TreeNode& node) {
  ErrorCode answer = system_.AskRoot(DirectoryTree::RootOf(node));
  // Also clears a worker's mistaken flag, or ConfirmWorkers would ask the root at each call.
  workers_found_lost_.store(answer != 0, std::memory_order_relaxed);
  if (answer == 0) return;
  lost_ = answer;
  pool_.StopTakingJobs();
}

}  // namespace kolvaxen::platform
