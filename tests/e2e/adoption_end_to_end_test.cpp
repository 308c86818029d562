// Letter "A" on real trees: the bundled example tree with and without it,
// the dry run against the real run, and a project description or output
// directory that is not what it seems.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "option_files.h"
#include "run_tool.h"

namespace kolvaxen::testing {
namespace {

const std::vector<std::string> kDefaultPatterns = {"*.~*", "*.DCU", "*.DSK", "*.EXE"};

// A copy of the bundled example tree as "Work" in a temporary directory.
class ExampleTree : public ::testing::Test {
 protected:
  // Each test gets its own copy, so deleting cannot reach the bundled tree. The snapshot follows
  // the copy, as Gone measures against it.
  void SetUp() override {
    std::filesystem::copy(KOLVAXEN_EXAMPLE_DIR, dir_.path() + "/Work",
                          std::filesystem::copy_options::recursive);
    before_ = dir_.Tree();
  }

  // Started in the temporary directory with the relative target Work, which is why the listings
  // begin with Work/ and hold no path that changes from run to run.
  ToolResult Run(const std::string& options) {
    std::vector<std::string> arguments{"Work"};
    arguments.insert(arguments.end(), kDefaultPatterns.begin(), kDefaultPatterns.end());
    arguments.push_back(options);
    return RunTool(Args(arguments, "", dir_.path()));
  }

  // What is gone since the copy was made.
  std::vector<std::string> Gone() const {
    std::vector<std::string> after = dir_.Tree(), gone;
    // std::set_difference needs both lists sorted the same way, which Tree has to deliver. It
    // yields what is in the first and not in the second, so an entry the tool added would not show
    // here.
    std::set_difference(before_.begin(), before_.end(), after.begin(), after.end(),
                        std::back_inserter(gone));
    return gone;
  }

  TempDir dir_;
  std::vector<std::string> before_;
};

// Grouped by pattern, then by directory: 4 directories under each of 4 patterns make 16 lines. A
// directory without a match keeps its header with nothing after the colon.
const char kListingWithout[] =
    "\nWork/Kasse/*.~*: Haupt.~dfm Haupt.~pas"
    "\nWork/Kasse/Lib/Druck/*.~*:"
    "\nWork/Kunden/*.~*:"
    "\nWork/Lager/*.~*: Artikel.~pas"
    "\nWork/Kasse/*.DCU: Haupt.dcu"
    "\nWork/Kasse/Lib/Druck/*.DCU: Druck.dcu"
    "\nWork/Kunden/*.DCU:"
    "\nWork/Lager/*.DCU: Artikel.dcu"
    "\nWork/Kasse/*.DSK: Kasse.dsk"
    "\nWork/Kasse/Lib/Druck/*.DSK:"
    "\nWork/Kunden/*.DSK:"
    "\nWork/Lager/*.DSK:"
    "\nWork/Kasse/*.EXE: Kasse.exe"
    "\nWork/Kasse/Lib/Druck/*.EXE: Druck.EXE"
    "\nWork/Kunden/*.EXE:"
    "\nWork/Lager/*.EXE: Lager.exe";

// The same order with 13 directories, so 52 lines. Names sort by byte: Win32 comes before
// __history because W is below the underscore, and a directory comes before what lies in it.
const char kListingWith[] =
    "\nWork/Bibliothek/Bin/*.~*:"
    "\nWork/Bibliothek/Lib/D11/Win32/Release/*.~*:"
    "\nWork/Bibliothek/Packages/D11/*.~*:"
    "\nWork/Bibliothek/Packages/D11/__history/*.~*: KvxBasis.dpk.~1~"
    "\nWork/Kasse/*.~*: Haupt.~dfm Haupt.~pas"
    "\nWork/Kasse/Lib/Druck/*.~*:"
    "\nWork/Komponenten/*.~*:"
    "\nWork/Komponenten/Win32/Debug/*.~*:"
    "\nWork/Komponenten/__history/*.~*: KvxButton.pas.~1~ KvxControls.dpk.~1~"
    "\nWork/Kunden/*.~*:"
    "\nWork/Kunden/Win32/Debug/*.~*:"
    "\nWork/Kunden/__history/*.~*: Haupt.dfm.~1~ Haupt.pas.~1~ Haupt.pas.~2~ Kunden.dpr.~1~"
    "\nWork/Lager/*.~*: Artikel.~pas"
    "\nWork/Bibliothek/Bin/*.DCU:"
    "\nWork/Bibliothek/Lib/D11/Win32/Release/*.DCU: KvxBasis.dcu KvxDesign.dcu"
    "\nWork/Bibliothek/Packages/D11/*.DCU:"
    "\nWork/Bibliothek/Packages/D11/__history/*.DCU:"
    "\nWork/Kasse/*.DCU: Haupt.dcu"
    "\nWork/Kasse/Lib/Druck/*.DCU: Druck.dcu"
    "\nWork/Komponenten/*.DCU:"
    "\nWork/Komponenten/Win32/Debug/*.DCU: KvxButton.dcu"
    "\nWork/Komponenten/__history/*.DCU:"
    "\nWork/Kunden/*.DCU:"
    "\nWork/Kunden/Win32/Debug/*.DCU: Haupt.dcu"
    "\nWork/Kunden/__history/*.DCU:"
    "\nWork/Lager/*.DCU: Artikel.dcu"
    "\nWork/Bibliothek/Bin/*.DSK:"
    "\nWork/Bibliothek/Lib/D11/Win32/Release/*.DSK:"
    "\nWork/Bibliothek/Packages/D11/*.DSK:"
    "\nWork/Bibliothek/Packages/D11/__history/*.DSK:"
    "\nWork/Kasse/*.DSK: Kasse.dsk"
    "\nWork/Kasse/Lib/Druck/*.DSK:"
    "\nWork/Komponenten/*.DSK:"
    "\nWork/Komponenten/Win32/Debug/*.DSK:"
    "\nWork/Komponenten/__history/*.DSK:"
    "\nWork/Kunden/*.DSK:"
    "\nWork/Kunden/Win32/Debug/*.DSK:"
    "\nWork/Kunden/__history/*.DSK:"
    "\nWork/Lager/*.DSK:"
    "\nWork/Bibliothek/Bin/*.EXE:"
    "\nWork/Bibliothek/Lib/D11/Win32/Release/*.EXE:"
    "\nWork/Bibliothek/Packages/D11/*.EXE:"
    "\nWork/Bibliothek/Packages/D11/__history/*.EXE:"
    "\nWork/Kasse/*.EXE: Kasse.exe"
    "\nWork/Kasse/Lib/Druck/*.EXE: Druck.EXE"
    "\nWork/Komponenten/*.EXE:"
    "\nWork/Komponenten/Win32/Debug/*.EXE:"
    "\nWork/Komponenten/__history/*.EXE:"
    "\nWork/Kunden/*.EXE:"
    "\nWork/Kunden/Win32/Debug/*.EXE: Kunden.exe"
    "\nWork/Kunden/__history/*.EXE:"
    "\nWork/Lager/*.EXE: Lager.exe";

// In byte order, as Gone returns them, so Druck.EXE stands before Druck.dcu. The tests compare the
// lists as they are.
const std::vector<std::string> kGoneWithout = {
    "Work/Kasse/Haupt.dcu",           "Work/Kasse/Haupt.~dfm",
    "Work/Kasse/Haupt.~pas",          "Work/Kasse/Kasse.dsk",
    "Work/Kasse/Kasse.exe",           "Work/Kasse/Lib/Druck/Druck.EXE",
    "Work/Kasse/Lib/Druck/Druck.dcu", "Work/Lager/Artikel.dcu",
    "Work/Lager/Artikel.~pas",        "Work/Lager/Lager.exe"};

// The 10 files above and 12 more, together the 22 of the totals line. Appended paths fall out of
// order, hence the sort before the comparison with Gone.
std::vector<std::string> GoneWith() {
  std::vector<std::string> gone = kGoneWithout;
  for (const char* path :
       {"Work/Bibliothek/Lib/D11/Win32/Release/KvxBasis.dcu",
        "Work/Bibliothek/Lib/D11/Win32/Release/KvxDesign.dcu",
        "Work/Bibliothek/Packages/D11/__history/KvxBasis.dpk.~1~",
        "Work/Komponenten/Win32/Debug/KvxButton.dcu",
        "Work/Komponenten/__history/KvxButton.pas.~1~",
        "Work/Komponenten/__history/KvxControls.dpk.~1~", "Work/Kunden/Win32/Debug/Haupt.dcu",
        "Work/Kunden/Win32/Debug/Kunden.exe", "Work/Kunden/__history/Haupt.dfm.~1~",
        "Work/Kunden/__history/Haupt.pas.~1~", "Work/Kunden/__history/Haupt.pas.~2~",
        "Work/Kunden/__history/Kunden.dpr.~1~"}) {
    gone.push_back(path);
  }
  std::sort(gone.begin(), gone.end());
  return gone;
}

// UTF-8 bytes are spelled as escapes; the letter after the last escape must not be a hex digit, or
// it would be read as part of it.
const char kDeleted[] = " Bytes gel\xC3\xB6scht.";
const char kWouldBeDeleted[] = " Bytes w\xC3\xBCrden gel\xC3\xB6scht.";

// Without the letter the package in Komponenten, which has no .dpr, is no
// project: it gives no header and keeps everything.
TEST_F(ExampleTree, WithoutTheLetterTheCurrentProjectsKeepTheirOutputAndHistory) {
  ToolResult result = Run("-SVZ");
  EXPECT_EQ(result.output, std::string(kListingWithout) + "\n10 Dateien, 187" + kDeleted);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(Gone(), kGoneWithout);
}

TEST_F(ExampleTree, WithTheLetterTheirOutputAndHistoryAreCleanedToo) {
  ToolResult result = Run("-SVZA");
  EXPECT_EQ(result.output, std::string(kListingWith) + "\n22 Dateien, 635" + kDeleted);
  EXPECT_EQ(result.exit_status, 0);
  // Import.exe, which another project built, stays in Win32/Debug, and
  // Installer.exe in the library's shared Bin: a package protects none.
  EXPECT_EQ(Gone(), GoneWith());
}

TEST_F(ExampleTree, DryRunListsWhatTheRealRunDeletes) {
  ToolResult without = Run("-N");
  EXPECT_EQ(without.output,
            std::string(kListingWithout) + "\nProbelauf: 10 Dateien, 187" + kWouldBeDeleted);
  ToolResult with = Run("-NA");
  EXPECT_EQ(with.output,
            std::string(kListingWith) + "\nProbelauf: 22 Dateien, 635" + kWouldBeDeleted);
  // One look after both runs is enough, as neither may remove anything.
  EXPECT_EQ(Gone(), std::vector<std::string>{});
}

// Plain relative folders without macros, so out and bin mean the ones beside the project file.
const char kDescription[] =
    "\xEF\xBB\xBF<Project><PropertyGroup><DCC_DcuOutput>out</DCC_DcuOutput>"
    "<DCC_ExeOutput>bin</DCC_ExeOutput></PropertyGroup></Project>";

// K has a real description whose two folders are links, L a real bin whose description is a link.
// Following either would delete something: K's would take o.dcu or K.exe from Outside, L's would
// take L.exe.
TEST(AdoptionEndToEnd, LinkedOutputDirectoryIsNotEnteredNorLinkedDescriptionRead) {
  TempDir dir;
  dir.Add("Outside/K.exe");
  dir.Add("Outside/o.dcu");
  dir.Add("Real.dproj", kDescription);
  dir.Add("W/K/K.dpr");
  dir.Add("W/K/K.dproj", kDescription);
  dir.Add("W/L/L.dpr");
  dir.Add("W/L/bin/L.exe");
  ASSERT_EQ(::symlink((dir.path() + "/Outside").c_str(), (dir.path() + "/W/K/out").c_str()), 0);
  ASSERT_EQ(::symlink((dir.path() + "/Outside").c_str(), (dir.path() + "/W/K/bin").c_str()), 0);
  ASSERT_EQ(::symlink((dir.path() + "/Real.dproj").c_str(), (dir.path() + "/W/L/L.dproj").c_str()),
            0);
  std::vector<std::string> before = dir.Tree();
  ToolResult result = RunTool(Args({"W", "*.DCU", "*.EXE", "-SVA"}, "", dir.path()));
  // Both project directories keep their headers, while no line appears for out or bin.
  EXPECT_EQ(result.output, "\nW/K/*.DCU:\nW/L/*.DCU:\nW/K/*.EXE:\nW/L/*.EXE:");
  EXPECT_EQ(dir.Tree(), before);
}

// A description naming only the values given, without macros.
std::string Description(const std::string& units, const std::string& executables,
                        const std::string& packages = "") {
  // A value left empty still writes its element, which the readers report as an empty string. In
  // the shapes below it adds no folder to the listing.
  return "\xEF\xBB\xBF<Project><PropertyGroup><DCC_DcuOutput>" + units +
         "</DCC_DcuOutput><DCC_ExeOutput>" + executables + "</DCC_ExeOutput><DCC_BplOutput>" +
         packages + "</DCC_BplOutput></PropertyGroup></Project>";
}

// Output folders above their projects on a real tree: what the listing
// names, what goes (the dry run names the same), and that nothing outside
// the target or through a link is touched.
struct ClimbingShape {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::pair<std::string, std::string>> links;  // link, what it points to
  std::vector<std::string> arguments;                      // target and patterns
  // The whole output of the real run, and of the dry run up to its totals.
  std::string listing;
  // Must be sorted by byte, since it is compared with the result of std::set_difference.
  std::vector<std::string> gone;
};

// googletest finds this by its name and namespace and prints the shape's name in messages instead
// of the raw bytes of the struct.
void PrintTo(const ClimbingShape& shape, std::ostream* out) { *out << shape.name; }

class ClimbingShapes : public ::testing::TestWithParam<ClimbingShape> {};

TEST_P(ClimbingShapes, CleanWhatTheyNameInsideTheTargetOnly) {
  const ClimbingShape& shape = GetParam();
  TempDir dir;
  for (const auto& [path, contents] : shape.files) dir.Add(path, contents);
  for (const auto& [link, target] : shape.links) {
    ASSERT_EQ(::symlink((dir.path() + "/" + target).c_str(), (dir.path() + "/" + link).c_str()), 0);
  }
  std::vector<std::string> before = dir.Tree();
  auto run = [&](const char* options) {
    std::vector<std::string> arguments = shape.arguments;
    arguments.push_back(options);
    return RunTool(Args(arguments, "", dir.path()));
  };
  // With V and Z the dry run names what goes and its totals, as the real
  // run does afterwards.
  std::string totals = GoneTotals(shape);
  ToolResult dry = run("-NVA");
  EXPECT_EQ(dir.Tree(), before);
  EXPECT_EQ(dry.output,
            shape.listing + "\nProbelauf: " + totals + "w\xC3\xBCrden gel\xC3\xB6scht.");
  ToolResult real = run("-SVZA");
  EXPECT_EQ(real.exit_status, 0);
  EXPECT_EQ(real.output, shape.listing + "\n" + totals + "gel\xC3\xB6scht.");
  std::vector<std::string> after = dir.Tree(), gone;
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                      std::back_inserter(gone));
  EXPECT_EQ(gone, shape.gone);
}

// A relative output is counted from the project file's directory: in the first shape ..\..\Lib\D11
// from W/Packages/D11 is W/Lib/D11, so Other.dcu one level up stays. Units go by pattern alone, as
// u.dcu does, while a program in a shared folder must bear a project's name: App.exe goes and
// Tool.exe stays, and in the bin of two programs A.exe and B.exe go but C.exe stays. Where the
// project file itself is deleted under *.D?R, the later *.DCU finds no project and prints no
// header.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ClimbingShapes,
    ::testing::Values(
        ClimbingShape{
            "LibraryPackagesIntoSharedLibAndBin",
            {{"W/Packages/D11/KvxCore.dpk", ""},
             {"W/Packages/D11/KvxCore.dproj", Description("..\\..\\Lib\\D11", "", "..\\..\\Bin")},
             {"W/Lib/D11/KvxCore.dcu", ""},
             {"W/Lib/Other.dcu", ""},
             {"W/Bin/KvxCore.bpl", ""}},
            {},
            {"W", "*.BPL", "*.DCU"},
            "\nW/Bin/*.BPL: KvxCore.bpl\nW/Lib/D11/*.BPL:\nW/Packages/D11/*.BPL:"
            "\nW/Bin/*.DCU:\nW/Lib/D11/*.DCU: KvxCore.dcu\nW/Packages/D11/*.DCU:",
            {"W/Bin/KvxCore.bpl", "W/Lib/D11/KvxCore.dcu"}},
        ClimbingShape{"ApplicationIntoBuildAndOut",
                      {{"W/src/App/App.dpr", ""},
                       {"W/src/App/App.dproj", Description("..\\..\\build", "..\\..\\out\\")},
                       {"W/build/u.dcu", ""},
                       {"W/out/App.exe", ""},
                       {"W/out/Tool.exe", ""}},
                      {},
                      {"W", "*.DCU", "*.EXE"},
                      "\nW/build/*.DCU: u.dcu\nW/out/*.DCU:\nW/src/App/*.DCU:"
                      "\nW/build/*.EXE:\nW/out/*.EXE: App.exe\nW/src/App/*.EXE:",
                      {"W/build/u.dcu", "W/out/App.exe"}},
        // The target is a subfolder: Lib above it stays, bin inside it goes.
        ClimbingShape{"AboveATargetThatIsASubfolder",
                      {{"W/Sub/P/P.dpr", ""},
                       {"W/Sub/P/P.dproj", Description("..\\..\\Lib", "..\\bin")},
                       {"W/Lib/p.dcu", ""},
                       {"W/Sub/bin/P.exe", ""},
                       {"W/Sub/bin/p.dcu", ""}},
                      {},
                      {"W/Sub", "*.DCU", "*.EXE"},
                      "\nW/Sub/P/*.DCU:\nW/Sub/bin/*.DCU: p.dcu\nW/Sub/P/*.EXE:"
                      "\nW/Sub/bin/*.EXE: P.exe",
                      {"W/Sub/bin/P.exe", "W/Sub/bin/p.dcu"}},
        ClimbingShape{"ThroughALinkOrADotNamedFolder",
                      {{"W/P/P.dpr", ""},
                       {"W/P/P.dproj", Description("..\\Out\\Lib", "..\\.cache")},
                       {"Outside/Lib/o.dcu", ""},
                       {"W/.cache/P.exe", ""}},
                      {{"W/Out", "Outside"}},
                      {"W", "*.DCU", "*.EXE"},
                      "\nW/P/*.DCU:\nW/P/*.EXE:",
                      {}},
        ClimbingShape{"SharedBinOfTwoProgramsAndAStranger",
                      {{"W/src/A/A.dpr", ""},
                       {"W/src/A/A.dproj", Description("", "..\\..\\bin")},
                       {"W/src/B/B.dpr", ""},
                       {"W/src/B/B.dproj", Description("", "../../bin/")},
                       {"W/bin/A.exe", ""},
                       {"W/bin/B.exe", ""},
                       {"W/bin/C.exe", ""}},
                      {},
                      {"W", "*.EXE"},
                      "\nW/bin/*.EXE: A.exe B.exe\nW/src/A/*.EXE:\nW/src/B/*.EXE:",
                      {"W/bin/A.exe", "W/bin/B.exe"}},
        // "*.D?R" sorts before "*.DCU" and takes the project file.
        ClimbingShape{"ProjectFileDeletedByAnEarlierPattern",
                      {{"W/src/A/A.dpr", ""},
                       {"W/src/A/A.dproj", Description("..\\..\\Lib", "")},
                       {"W/Lib/a.dcu", ""}},
                      {},
                      {"W", "*.D?R", "*.DCU"},
                      "\nW/Lib/*.D?R:\nW/src/A/*.D?R: A.dpr",
                      {"W/src/A/A.dpr"}}),
    [](const ::testing::TestParamInfo<ClimbingShape>& info) {
      // googletest allows letters, digits and underscores in these names, and two shapes of one
      // instantiation must not share a name.
      return std::string(info.param.name);
    });

// Whether anything opened the entry `name` of the directory that `watch`
// (an inotify descriptor watching it for IN_OPEN) watches.
bool Opened(int watch, const std::string& name) {
  alignas(inotify_event) char buffer[4096];
  bool opened = false;
  for (;;) {
    // The watch must be non-blocking: once the queue is empty read returns -1 and the loop ends.
    // On a blocking descriptor it would wait for the next event.
    ssize_t got = ::read(watch, buffer, sizeof buffer);
    if (got <= 0) return opened;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // An event on the watched directory itself carries no name and a length of 0, so the tool
      // listing the directory does not count.
      if (event->len > 0 && name == event->name) opened = true;
      // The length includes the NULs that pad the name, so header plus length reaches the next
      // event.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

// Shapes shared with the other systems, as this one writes them.
std::vector<ClimbingShape> Climbing(std::vector<OptionFileShape> option_file_shapes) {
  std::vector<ClimbingShape> shapes;
  for (OptionFileShape& shape : option_file_shapes) {
    shapes.push_back(ClimbingShape{shape.name,
                                   std::move(shape.files),
                                   {},
                                   std::move(shape.arguments),
                                   std::move(shape.listing),
                                   std::move(shape.gone)});
  }
  return shapes;
}

// The option files of every IDE generation, and one that only POSIX has: a
// value in a Windows code page names no folder here, where names are UTF-8;
// the others of the file still count.
std::vector<ClimbingShape> EveryGeneration() {
  std::vector<ClimbingShape> shapes = Climbing(EveryGenerationShapes());
  shapes.push_back(ClimbingShape{
      "DofInAnotherCodePage",
      {{"W/D7/A/A.dpr", ""},
       {"W/D7/A/A.dof", "[Directories]\r\nOutputDir=..\\Ausgabe\xE4\r\nUnitOutputDir=..\\dcu\r\n"},
       {"W/D7/Ausgabe\xC3\xA4/A.exe", ""},
       {"W/D7/dcu/a.dcu", ""}},
      {},
      {"W", "*.DCU", "*.EXE"},
      "\nW/D7/A/*.DCU:\nW/D7/dcu/*.DCU: a.dcu\nW/D7/A/*.EXE:\nW/D7/dcu/*.EXE:",
      {"W/D7/dcu/a.dcu"}});
  return shapes;
}

INSTANTIATE_TEST_SUITE_P(EveryGeneration, ClimbingShapes, ::testing::ValuesIn(EveryGeneration()),
                         [](const ::testing::TestParamInfo<ClimbingShape>& info) {
                           return std::string(info.param.name);
                         });

// C++Builder's projects, each its own option file.
INSTANTIATE_TEST_SUITE_P(CppBuilder, ClimbingShapes,
                         ::testing::ValuesIn(Climbing(CppBuilderShapes())),
                         [](const ::testing::TestParamInfo<ClimbingShape>& info) {
                           return std::string(info.param.name);
                         });

// A description's size never multiplies into work: a .dproj of many
// platforms and configurations, all named by one value, still finds the
// one folder that is there, well within the test's time.
TEST(AdoptionEndToEnd, DescriptionOfManyPlatformsAndConfigurationsFindsTheOneFolderThere) {
  // The folder is P999/C7 for 1000 and P19999/C7 for 20000. W/K/P3/Other holds a .dcu too, yet
  // must get no line in the listing.
  for (int count : {1000, 20000}) {
    TempDir dir;
    std::string folder = "P" + std::to_string(count - 1) + "/C7";
    dir.Add("W/K/K.dpr");
    dir.Add("W/K/K.dproj", DprojOfManyChoices(count));
    dir.Add("W/K/" + folder + "/u.dcu");
    dir.Add("W/K/P3/Other/v.dcu");
    ToolResult result = RunTool(Args({"W", "*.DCU", "-SVA"}, "", dir.path()));
    EXPECT_EQ(result.exit_status, 0) << count;
    EXPECT_EQ(result.output, "\nW/K/*.DCU:\nW/K/" + folder + "/*.DCU: u.dcu") << count;
  }
}

TEST(AdoptionEndToEnd, DescriptionThatIsAPipeDoesNotStopTheRun) {
  TempDir dir;
  dir.Add("W/K/K.dpr");
  dir.Add("W/K/out/u.dcu");
  // Opening a FIFO for reading blocks until a writer comes, and there is none.
  ASSERT_EQ(::mkfifo((dir.path() + "/W/K/K.dproj").c_str(), 0600), 0);
  // timeout becomes the program started, with 10 seconds and the tool as its first arguments. It
  // passes on the tool's exit status and gives 124 when the time runs out, so the check for 0 also
  // covers a run that hangs.
  ToolRun run = Args({"10", KOLVAXEN_BINARY, "W", "*.DCU", "-SVA"}, "", dir.path());
  run.binary = "/usr/bin/timeout";
  ToolResult result = RunTool(run);
  EXPECT_EQ(result.exit_status, 0);
  // Without a description that can be read, out is not known as an output folder, so u.dcu is not
  // listed.
  EXPECT_EQ(result.output, "\nW/K/*.DCU:");
}

// A FIFO or a device named like the description: never opened, in a dry run
// too, so that the run neither waits on it nor sets off what opening a
// device does; it adds nothing.
struct SpecialDescription {
  const char* name;
  // The file type bits of mknod's mode; the permissions are added at the call.
  mode_t type;
};

class DescriptionThatIsNoRegularFile : public ::testing::TestWithParam<SpecialDescription> {};

TEST_P(DescriptionThatIsNoRegularFile, IsNeverOpened) {
  // A fresh tree for the real run and for the dry run, so neither sees what the other left.
  for (const char* options : {"-SVA", "-NVA"}) {
    TempDir dir;
    dir.Add("W/K/K.dpr");
    dir.Add("W/K/out/u.dcu");
    const std::string description = dir.path() + "/W/K/K.dproj";
    // The device of /dev/null: opening it would do nothing, but it is not
    // opened at all.
    if (::mknod(description.c_str(), GetParam().type | 0600, makedev(1, 3)) != 0) {
      // GTEST_SKIP leaves the test here, before the tool is run, as happens for the device where
      // the user may not make one.
      GTEST_SKIP() << "cannot make a " << GetParam().name << " here: " << std::strerror(errno);
    }
    // Non-blocking, as Opened relies on it, and closed on exec so that the tool does not inherit
    // it.
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch starts after the files are made and before the tool runs, so the opens it reports
    // come from the run.
    ASSERT_GE(::inotify_add_watch(watch, (dir.path() + "/W/K").c_str(), IN_OPEN), 0);
    // Should it be opened after all, a FIFO must not hold up the suite.
    ToolRun run = Args({"10", ToolBinary(), "W", "*.DCU", options}, "", dir.path());
    run.binary = "/usr/bin/timeout";
    ToolResult result = RunTool(run);
    EXPECT_EQ(result.exit_status, 0);
    // The real run with -SVA prints the listing alone; the dry run adds its totals, here zero
    // files.
    EXPECT_EQ(result.output, options == std::string("-SVA")
                                 ? "\nW/K/*.DCU:"
                                 : "\nW/K/*.DCU:\nProbelauf: 0 Dateien, 0 Bytes w\xC3\xBCrden "
                                   "gel\xC3\xB6scht.");
    EXPECT_FALSE(Opened(watch, "K.dproj")) << options;
    ::close(watch);
    // The description must still be there as well as u.dcu, and nothing new beside them.
    EXPECT_EQ(dir.Tree(), (std::vector<std::string>{"W/", "W/K/", "W/K/K.dpr", "W/K/K.dproj",
                                                    "W/K/out/", "W/K/out/u.dcu"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DescriptionThatIsNoRegularFile,
                         ::testing::Values(SpecialDescription{"Fifo", S_IFIFO},
                                           // Only root may make one.
                                           SpecialDescription{"CharacterDevice", S_IFCHR}),
                         [](const ::testing::TestParamInfo<SpecialDescription>& info) {
                           return std::string(info.param.name);
                         });

// Under an address-space limit, as a container may set, hostile option
// files cost what their size does: the 8,192 spellings of one name as
// platforms and as configurations, whose combinations once took gigabytes,
// and a description of a million nested elements, given up.
TEST(AdoptionEndToEnd, HostileOptionFilesUnderAnAddressSpaceLimit) {
  if (!BuildFitsASmallAddressSpace()) GTEST_SKIP() << "the sanitizers reserve the address space";
  const std::string word = "abcdefghijklm";
  std::string choices;
  for (int bits = 0; bits < (1 << word.size()); ++bits) {
    std::string spelling = word;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (bits >> i & 1) spelling[i] = static_cast<char>(spelling[i] - 'a' + 'A');
    }
    choices +=
        "<BuildConfiguration Include=\"" + spelling + "\"/><Platform>" + spelling + "</Platform>";
  }
  std::string nested = "<Project>";
  for (int i = 0; i < 1000000; ++i) nested += "<a>";
  for (int i = 0; i < 1000000; ++i) nested += "</a>";
  TempDir dir;
  dir.Add("Work/App/App.dpr");
  dir.Add("Work/App/App.dproj",
          "<Project><PropertyGroup><DCC_DcuOutput>$(Platform)\\$(Config)\\$(Platform)$(Config)"
          "</DCC_DcuOutput>" +
              choices + "</PropertyGroup></Project>");
  const std::string output = "Work/App/" + word + "/ABCDEFGHIJKLM/" + word + "ABCDEFGHIJKLM/";
  dir.Add(output + "u.dcu");
  dir.Add("Work/Deep/Deep.dpr");
  dir.Add("Work/Deep/Deep.dproj", nested + "</Project>");
  dir.Add("Work/Deep/Win32/Debug/u.dcu");
  ToolRun run = Args({"Work", "*.DCU", "-SA"}, "", dir.path());
  run.max_address_space = 300L << 20;
  ToolResult result = RunTool(run);
  EXPECT_EQ(result.exit_status, 0) << result.error;
  EXPECT_EQ(result.error, "");
  std::vector<std::string> tree = dir.Tree();
  EXPECT_EQ(std::count(tree.begin(), tree.end(), output + "u.dcu"), 0);
  EXPECT_EQ(std::count(tree.begin(), tree.end(), "Work/Deep/Win32/Debug/u.dcu"), 1);
}

}  // namespace
}  // namespace kolvaxen::testing
