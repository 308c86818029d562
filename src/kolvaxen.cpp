#include "kolvaxen.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "ascii.h"
#include "cleaning/entry_classes.h"
#include "cleaning/project_adoption.h"
#include "cleaning/tree_cleaning.h"
#include "cleaning/wildcard.h"
#include "console/console.h"
#include "console/progress_line.h"
#include "flags.h"
#include "messages.h"
#include "platform/console/standard_streams.h"
#include "platform/interrupt.h"
#include "platform/platform.h"

namespace kolvaxen {
namespace {

std::string Message(const char* utf8) { return platform::MessageText(utf8); }

void SetFlag(char letter) {
  switch (letter) {
    case '?':
      ShowHelp = true;
      break;
    case 'S':
      Silent = true;
      break;
    case 'V':
      Verbose = true;
      break;
    case 'W':
      Wait = true;
      break;
    case 'N':
      // A dry run shows what it would delete.
      DryRun = Verbose = true;
      break;
    case 'Z':
      Summary = true;
      break;
    case 'A':
      OutputDirectories = true;
      break;
    default:
      break;  // other letters are passed over without a message
  }
}

void ShowHelpText() {
  WriteLineOem(Message(messages::kHelpWarning));
  WriteLineOem(Message(platform::kHelpUsageLine));
  WriteLineOem(Message(messages::kHelpOptions));
  WriteLineOem(Message(messages::kHelpExampleHeading));
  WriteLineOem(Message(platform::kHelpExampleLine));
}

// A pattern that names a path could reach entries outside the directory
// being cleaned.
bool HoldsPath(const std::string& pattern) {
  return pattern.find_first_of(platform::kPatternPathChars) != std::string::npos;
}

// The line that refuses the target the user gave as `given` (the
// directory prefix `target_dir`), or none when the walk can start there.
std::optional<std::string> TargetRefusal(FileSystem& fs, const std::string& given,
                                         const std::string& target_dir) {
  TargetLook look = fs.LookAtTarget(target_dir);
  switch (look.kind) {
    case TargetLook::kDirectory:
      return std::nullopt;
    case TargetLook::kMissing:
      return Message(messages::kTargetMissing) + ShownName(given);
    case TargetLook::kNotADirectory:
      return Message(messages::kTargetNoDirectory) + ShownName(given);
    case TargetLook::kUnsearchable:
      break;
  }
  return Message(messages::kTargetUnsearchable) + ShownName(given) + messages::kFailureReason +
         platform::ErrorText(look.error);
}

// Asks the question; true when the answer is exactly "J" or "j".
bool Confirmed(const std::string& target_dir, const PatternList& patterns) {
  WriteLineOem(Message(messages::kBannerBefore) + ShownName(target_dir) +
               Message(messages::kBannerAfter));
  WriteOem(Message(messages::kAllFilesWith));
  for (const std::string& pattern : patterns.items()) {
    WriteOem(ShownName(pattern) + messages::kPatternGap);
  }
  WriteOem(Message(messages::kQuestion));
  std::string Answer = ReadLineOrEmpty();
  return UpperCase(Answer) == "J";
}

// The count of `count` things: the singular text for one, else the plural.
std::string Count(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + Message(count == 1 ? one : many);
}

// How many things failed, in the singular text `one` or the plural `many`,
// then each of them on a line of its own with its reason.
using Failures = std::vector<std::pair<std::string, std::string>>;
void ShowFailures(const Failures& failures, const char* one, const char* many) {
  if (failures.empty()) return;
  NewLineWriteOem(Count(failures.size(), one, many));
  for (const auto& [path, reason] : failures) {
    NewLineWriteOem(messages::kFailureIndent + ShownName(path) + messages::kFailureReason + reason);
  }
}

// Files or directories with the system's reason.
Failures WithReasons(const std::vector<DeletionTally::Failure>& failures) {
  Failures shown;
  for (const DeletionTally::Failure& failure : failures) {
    shown.emplace_back(failure.path, platform::ErrorText(failure.error));
  }
  return shown;
}

Failures WithReasons(const std::vector<ProjectAdoption::GivenUp>& given_up) {
  Failures shown;
  for (const ProjectAdoption::GivenUp& file : given_up) {
    shown.emplace_back(file.path, Message(file.out_of_memory ? messages::kOptionFileOutOfMemory
                                                             : messages::kOptionFileTooLarge));
  }
  return shown;
}

// The totals after the listing, each on a new line: what a dry run would
// delete, or what a real run deleted; then how many files could not (or
// would not) be deleted, how many directories could not (or would not) be
// searched, and how many option files were given up, each of them with its
// reason.
void ShowTally(const DeletionTally::Totals& totals,
               const std::vector<ProjectAdoption::GivenUp>& given_up) {
  std::string counted = Count(totals.files, messages::kFile, messages::kFiles) +
                        Count(totals.bytes, messages::kByte, messages::kBytes);
  if (DryRun) {
    NewLineWriteOem(Message(messages::kDryRun) + counted + Message(messages::kWouldBeDeleted));
  } else {
    NewLineWriteOem(counted + Message(messages::kDeleted));
  }
  if (DryRun) {
    ShowFailures(WithReasons(totals.failures), messages::kFileWouldNotBeDeleted,
                 messages::kFilesWouldNotBeDeleted);
    ShowFailures(WithReasons(totals.unsearchable), messages::kDirectoryWouldNotBeSearched,
                 messages::kDirectoriesWouldNotBeSearched);
    ShowFailures(WithReasons(given_up), messages::kOptionFileWouldBeGivenUp,
                 messages::kOptionFilesWouldBeGivenUp);
  } else {
    ShowFailures(WithReasons(totals.failures), messages::kFileNotDeleted,
                 messages::kFilesNotDeleted);
    ShowFailures(WithReasons(totals.unsearchable), messages::kDirectoryNotSearched,
                 messages::kDirectoriesNotSearched);
    ShowFailures(WithReasons(given_up), messages::kOptionFileGivenUp,
                 messages::kOptionFilesGivenUp);
  }
}

void ClosingWait() {
  NewLineWriteOem(Message(messages::kClosingPrompt));
  ReadLineOrEmpty();
}

int Run(const std::vector<std::string>& arguments, FileSystem& fs) {
  PatternList Patterns;
  int status = kExitOk;
  std::string TargetDir = ParamOrDefault(arguments, 1, "");
  ClearFlags();
  ShowHelp = TargetDir.empty() || TargetDir.front() == '*';

  std::vector<std::string> patterns_with_path;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (platform::IsOptionCluster(argument, static_cast<int>(i) + 1)) {
      for (std::size_t k = 1; k < argument.size(); ++k) SetFlag(AsciiUpper(argument[k]));
    } else {
      if (HoldsPath(argument)) patterns_with_path.push_back(argument);
      Patterns.Add(UpperCase(argument));
    }
  }

  // A target that is no directory would be a run that found nothing; it is
  // refused, like patterns holding a path, before anything is asked.
  std::optional<std::string> target_refusal;
  if (!ShowHelp) target_refusal = TargetRefusal(fs, arguments.front(), TargetDir);

  if (ShowHelp) {
    ShowHelpText();
  } else if (target_refusal || !patterns_with_path.empty()) {
    if (target_refusal) WriteLineOem(*target_refusal);
    for (const std::string& pattern : patterns_with_path) {
      WriteLineOem(Message(messages::kPatternWithPath) + ShownName(pattern));
    }
    if (Wait) ClosingWait();
    return kExitRefused;
  } else {
    // A dry run deletes nothing, so there is nothing to confirm.
    bool asked = !Silent && !DryRun;
    if (asked && !Confirmed(TargetDir, Patterns)) return kExitOk;
    // From here on an interruption (Ctrl-C) ends the cleaning at its next
    // safe point, not the process in the midst of it.
    platform::CaughtInterruptions caught;
    bool counting = DryRun || Summary;
    DeletionTally tally;
    std::optional<ProjectAdoption> adoption;
    if (OutputDirectories) adoption.emplace(fs);
    // Every file that matches a pattern may be counted: where the file
    // system is slow to answer, it is asked about them ahead of the walk.
    if (counting) {
      auto patterns = std::make_shared<const Wildcards>(Patterns.items());
      fs.AskAhead([patterns](std::string_view name) { return patterns->AnyMatches(name); });
    }
    {
      std::optional<ProgressLine> progress;
      if (ProgressLine::Wanted(asked)) {
        progress.emplace(ProgressLine::StandardError(), *platform::ErrorTerminal(), DryRun);
      }
      // Where the walk moves on, held output goes when it must: a closed
      // output is noticed before the next directory is touched.
      DirectoryReached reached = [&] {
        OutputAtNextDirectory();
        if (progress) progress->DirectoryReached();
      };
      DirectoryUnsearchable unsearchable;
      if (counting) {
        unsearchable = [&](const std::string& prefix, DirectoryId id) {
          tally.AddUnsearchable(fs, prefix, id);
        };
      }
      const std::vector<std::string>& patterns = Patterns.items();
      // What each name is to the run's patterns and gates, found once a listing.
      EntryClasses classes(patterns);
      // An output directory may come before its project in the walk: the
      // tree's projects are found first, shown as part of the first walk.
      if (adoption && !patterns.empty()) {
        if (progress) progress->BeginPattern(1, patterns.size(), patterns.front());
        adoption->FindProjects(TargetDir, reached);
      }
      for (std::size_t i = 0;
           i < patterns.size() && fs.TargetLost() == 0 && !platform::Interrupted(); ++i) {
        if (progress) progress->BeginPattern(i + 1, patterns.size(), patterns[i]);
        // A pattern may begin by settling the whole tree.
        HandOverWaiting();
        WalkTree(
            fs, TargetDir, classes, i,
            [&](const Directory& dir, std::size_t index, std::string_view name) {
              if (DeleteEntry(fs, dir, index, name, counting ? &tally : nullptr) && progress) {
                progress->FileDeleted();
              }
            },
            adoption ? &*adoption : nullptr, reached, unsearchable);
      }
      if (progress && platform::Interrupted()) progress->ClearInterrupted();
    }  // the progress line is gone before the totals
    // Every outcome is in before the run tells how it went: the last of
    // them may be the one that finds the target lost.
    HandOverWaiting();
    fs.SettleAll();
    // Interrupted: every file listed was handed over and has gone or
    // failed, and what is held goes out; nothing more is told or waited for.
    if (platform::Interrupted()) {
      FlushOutput();
      return kExitInterrupted;
    }
    if (ErrorCode lost = fs.TargetLost()) {
      NewLineWriteOem(Message(messages::kTargetLost) + ShownName(arguments.front()) +
                      messages::kFailureReason + platform::ErrorText(lost));
      status = kExitTargetLost;
    }
    if (counting) {
      ShowTally(tally.Finish(fs),
                adoption ? adoption->given_up() : std::vector<ProjectAdoption::GivenUp>());
    }
  }
  if (ShowHelp || Wait) ClosingWait();
  return status;
}

}  // namespace

void PatternList::Add(std::string pattern) {
  auto position = std::lower_bound(items_.begin(), items_.end(), pattern,
                                   [](const std::string& held, const std::string& added) {
                                     return platform::ComparePatterns(held, added) < 0;
                                   });
  if (position != items_.end() && platform::ComparePatterns(*position, pattern) == 0) return;
  items_.insert(position, std::move(pattern));
}

std::string WithBackslash(const std::string& path) {
  if (path.empty() || path.back() == platform::kDirectorySeparator) return path;
  return path + platform::kDirectorySeparator;
}

std::string ParamOrDefault(const std::vector<std::string>& arguments, int index,
                           const std::string& fallback) {
  if (index < 1 || static_cast<std::size_t>(index) > arguments.size()) return fallback;
  const std::string& argument = arguments[index - 1];
  if (platform::IsOptionCluster(argument, index)) return fallback;
  return WithBackslash(argument);
}

int RunKolvaxen(const std::vector<std::string>& arguments, FileSystem& fs) {
  int status;
  try {
    HeldConsoleOutput held;
    try {
      status = Run(arguments, fs);
    } catch (const std::bad_alloc&) {
      // Memory ran out beyond one option file (which is given up by
      // itself): what the run holds goes out before the message.
      FlushOutput();
      platform::WriteStandardError(Message(messages::kOutOfMemory));
      status = kExitOutOfMemory;
    }
    FlushOutput();
  } catch (const ConsoleError& error) {
    platform::WriteStandardError(error.what());
    status = kExitConsoleFailure;
  }
  // Whatever was handed over before the run ended is finished before the
  // process is.
  fs.SettleAll();
  return status;
}

int ProcessExit(int status) {
  if (status == kExitInterrupted) platform::EndAsInterrupted();
  return status;
}

}  // namespace kolvaxen
