// Option files of every IDE generation as the tests write them, and the
// shapes of trees that letter "A" cleans by them, written once in the POSIX
// forms ("/" between names, "\n" before each line of the listing) for the
// in-memory, the POSIX and the Windows tests alike.
#ifndef KOLVAXEN_TESTS_SUPPORT_OPTION_FILES_H_
#define KOLVAXEN_TESTS_SUPPORT_OPTION_FILES_H_

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace kolvaxen {

// A .dproj of today's IDEs with `properties` in its base PropertyGroup, for
// Win32 and the configurations Debug and Release.
inline std::string Dproj(const std::string& properties) {
  return "\xEF\xBB\xBF<Project><PropertyGroup Condition=\"'$(Base)'!=''\">" + properties +
         "</PropertyGroup><ItemGroup>"
         "<BuildConfiguration Include=\"Base\"><Key>Base</Key></BuildConfiguration>"
         "<BuildConfiguration Include=\"Debug\"><Key>Cfg_1</Key></BuildConfiguration>"
         "<BuildConfiguration Include=\"Release\"><Key>Cfg_2</Key></BuildConfiguration>"
         "</ItemGroup><ProjectExtensions><BorlandProject><Platforms>"
         "<Platform value=\"Win32\">True</Platform></Platforms></BorlandProject>"
         "</ProjectExtensions></Project>";
}

inline std::string Property(const std::string& name, const std::string& value) {
  return "<" + name + ">" + value + "</" + name + ">";
}

// A Delphi 2005 project file naming `main_source` and these directories.
inline std::string Bdsproj(const std::string& main_source, const std::string& directories) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<BorlandProject><Delphi.Personality>"
         "<Source><Source Name=\"MainSource\">" +
         main_source + "</Source></Source><Directories>" + directories +
         "</Directories></Delphi.Personality></BorlandProject>\r\n";
}

inline std::string BdsDirectory(const std::string& name, const std::string& value) {
  return "<Directories Name=\"" + name + "\">" + value + "</Directories>";
}

// Text as a Unicode editor saves it: UTF-16, which no .dof is.
inline std::string Utf16(const std::string& text) {
  std::string wide = "\xFF\xFE";
  for (char c : text) {
    wide.push_back(c);
    wide.push_back('\0');
  }
  return wide;
}

// A .dproj of `count` platforms P0... and as many configurations C0...,
// its units in $(Platform)\$(Config): a million or more combinations.
inline std::string DprojOfManyChoices(int count,
                                      const std::string& value = "$(Platform)\\$(Config)") {
  std::string dproj = "<Project><PropertyGroup><DCC_DcuOutput>" + value +
                      "</DCC_DcuOutput></PropertyGroup><ItemGroup>";
  for (int i = 0; i < count; ++i) {
    dproj += "<BuildConfiguration Include=\"C" + std::to_string(i) + "\"/>";
  }
  dproj += "</ItemGroup><ProjectExtensions><BorlandProject><Platforms>";
  for (int i = 0; i < count; ++i) {
    dproj += "<Platform value=\"P" + std::to_string(i) + "\">True</Platform>";
  }
  return dproj + "</Platforms></BorlandProject></ProjectExtensions></Project>";
}

// A tree, the target and patterns of a run with "A" over it, what it lists
// and which files are gone afterwards.
struct OptionFileShape {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // path, contents
  std::vector<std::string> arguments;                      // target and patterns
  std::string listing;
  std::vector<std::string> gone;
};

// The option files of every IDE generation, paired with their projects by
// main source; the C++ outputs; configurations by key; what adds nothing.
inline std::vector<OptionFileShape> EveryGenerationShapes() {
  return {
      // One .dpr, a .dproj for each IDE version, each writing to shared
      // folders two levels up; a stranger's executable stays.
      {"TwoDescriptionsOfOneProgram",
       {{"W/Demos/Hello/app_1_Hello.dpr", ""},
        {"W/Demos/Hello/app_1_Hello.XE3.dproj",
         Dproj(Property("MainSource", "app_1_Hello.dpr") +
               Property("DCC_DcuOutput", "..\\..\\lib\\XE3\\$(Platform)\\$(Config)") +
               Property("DCC_ExeOutput", "..\\..\\Bin"))},
        {"W/Demos/Hello/app_1_Hello.D11.dproj",
         Dproj(Property("MainSource", "app_1_Hello.dpr") +
               Property("DCC_DcuOutput", "..\\..\\lib\\D11\\$(Platform)\\$(Config)") +
               Property("DCC_ExeOutput", "..\\..\\Bin"))},
        {"W/lib/XE3/Win32/Release/Hello.dcu", ""},
        {"W/lib/D11/Win32/Debug/Hello.dcu", ""},
        {"W/Bin/app_1_Hello.exe", ""},
        {"W/Bin/Stranger.exe", ""}},
       {"W", "*.DCU", "*.EXE"},
       "\nW/Bin/*.DCU:\nW/Demos/Hello/*.DCU:\nW/lib/D11/Win32/Debug/*.DCU: Hello.dcu"
       "\nW/lib/XE3/Win32/Release/*.DCU: Hello.dcu"
       "\nW/Bin/*.EXE: app_1_Hello.exe\nW/Demos/Hello/*.EXE:\nW/lib/D11/Win32/Debug/*.EXE:"
       "\nW/lib/XE3/Win32/Release/*.EXE:",
       {"W/Bin/app_1_Hello.exe", "W/lib/D11/Win32/Debug/Hello.dcu",
        "W/lib/XE3/Win32/Release/Hello.dcu"}},
      // The description's name is not its program's: its main source tells
      // (case ignored), and the executable that goes is the program's.
      {"MainSourceOfAnotherName",
       {{"W/Tests/SuiteTestProject.dpr", ""},
        {"W/Tests/SuiteTest_D11.dproj",
         Dproj(Property("MainSource", "suitetestproject.DPR") +
               Property("DCC_ExeOutput", "..\\Bin\\$(Platform)\\$(Config)"))},
        {"W/Bin/Win32/Debug/SuiteTestProject.exe", ""},
        {"W/Bin/Win32/Debug/SuiteTest_D11.exe", ""}},
       {"W", "*.EXE"},
       "\nW/Bin/Win32/Debug/*.EXE: SuiteTestProject.exe\nW/Tests/*.EXE:",
       {"W/Bin/Win32/Debug/SuiteTestProject.exe"}},
      // A package made for C++ too writes its headers and objects into its
      // source folder, its .bpi and .lib beside; one not made for C++ adopts
      // no C++ folder.
      {"PackageWithCppOutputs",
       {{"W/Packages/D11/KvxCore.dpk", ""},
        {"W/Packages/D11/KvxCore.dproj",
         Dproj(Property("DCC_CBuilderOutput", "All") + Property("DCC_HppOutput", "..\\..\\Source") +
               Property("DCC_ObjOutput", "..\\..\\Source") +
               Property("DCC_BpiOutput", "..\\..\\cpp\\$(Platform)\\$(Config)"))},
        {"W/Packages/D11/KvxPlain.dpk", ""},
        {"W/Packages/D11/KvxPlain.dproj", Dproj(Property("DCC_HppOutput", "..\\..\\Other"))},
        {"W/Source/KvxCore.hpp", ""},
        {"W/Source/KvxCore.obj", ""},
        {"W/Source/KvxCore.pas", ""},
        {"W/Other/KvxPlain.hpp", ""},
        {"W/cpp/Win32/Release/KvxCore.bpi", ""},
        {"W/cpp/Win32/Release/KvxCore.lib", ""}},
       {"W", "*.BPI", "*.HPP", "*.LIB", "*.OBJ"},
       "\nW/Packages/D11/*.BPI:\nW/Source/*.BPI:\nW/cpp/Win32/Release/*.BPI: KvxCore.bpi"
       "\nW/Packages/D11/*.HPP:\nW/Source/*.HPP: KvxCore.hpp\nW/cpp/Win32/Release/*.HPP:"
       "\nW/Packages/D11/*.LIB:\nW/Source/*.LIB:\nW/cpp/Win32/Release/*.LIB: KvxCore.lib"
       "\nW/Packages/D11/*.OBJ:\nW/Source/*.OBJ: KvxCore.obj\nW/cpp/Win32/Release/*.OBJ:",
       {"W/Source/KvxCore.hpp", "W/Source/KvxCore.obj", "W/cpp/Win32/Release/KvxCore.bpi",
        "W/cpp/Win32/Release/KvxCore.lib"}},
      // Delphi 2005's .bdsproj beside a .dproj of the same program, and
      // Delphi 7's .dof: each adopts its folders.
      {"OlderGenerationsWithClimbingValues",
       {{"W/Old/Kasse/Kasse.dpr", ""},
        {"W/Old/Kasse/Kasse.bdsproj",
         Bdsproj("Kasse.dpr", BdsDirectory("OutputDir", "..\\..\\Bin") +
                                  BdsDirectory("UnitOutputDir", "..\\dcu") +
                                  BdsDirectory("PackageDLLOutputDir", ""))},
        {"W/Old/Kasse/Kasse.dproj", Dproj(Property("DCC_DcuOutput", ".\\$(Platform)\\$(Config)"))},
        {"W/Old/Kasse/Win32/Debug/Haupt.dcu", ""},
        {"W/Old/dcu/Haupt.dcu", ""},
        {"W/Older/Lager/Lager.dpr", ""},
        {"W/Older/Lager/Lager.dof",
         "[FileVersion]\r\nVersion=7.0\r\n[Directories]\r\nOutputDir=..\\..\\Bin\r\n"
         "UnitOutputDir=..\\..\\lib\\d7\r\nSearchPath=$(DELPHI)\\Lib\r\n"},
        {"W/lib/d7/Artikel.dcu", ""},
        {"W/Bin/Kasse.exe", ""},
        {"W/Bin/Lager.exe", ""},
        {"W/Bin/Tool.exe", ""}},
       {"W", "*.DCU", "*.EXE"},
       "\nW/Bin/*.DCU:\nW/Old/Kasse/*.DCU:\nW/Old/Kasse/Win32/Debug/*.DCU: Haupt.dcu"
       "\nW/Old/dcu/*.DCU: Haupt.dcu\nW/Older/Lager/*.DCU:\nW/lib/d7/*.DCU: Artikel.dcu"
       "\nW/Bin/*.EXE: Kasse.exe Lager.exe\nW/Old/Kasse/*.EXE:"
       "\nW/Old/Kasse/Win32/Debug/*.EXE:\nW/Old/dcu/*.EXE:\nW/Older/Lager/*.EXE:"
       "\nW/lib/d7/*.EXE:",
       {"W/Bin/Kasse.exe", "W/Bin/Lager.exe", "W/Old/Kasse/Win32/Debug/Haupt.dcu",
        "W/Old/dcu/Haupt.dcu", "W/lib/d7/Artikel.dcu"}},
      // $(DELPHI) adds nothing, even where a folder of the name that
      // follows it is there.
      {"DofWithTheIdesMacros",
       {{"W/D7/B/B.dpr", ""},
        {"W/D7/B/B.dof",
         "[Directories]\r\nOutputDir=$(DELPHI)\\Bin\r\nUnitOutputDir=$(DELPHI)\\..\\Lib\r\n"},
        {"W/D7/B/Lib/b.dcu", ""},
        {"W/D7/B/Bin/B.exe", ""}},
       {"W", "*.DCU", "*.EXE"},
       "\nW/D7/B/*.DCU:\nW/D7/B/*.EXE:",
       {}},
      // A German IDE's base configuration is no configuration of its own;
      // the default Platform property is the only platform.
      {"BaseConfigurationByItsKeyAndTheDefaultPlatform",
       {{"W/P/P.dpr", ""},
        {"W/P/P.dproj",
         "<Project><PropertyGroup><Platform Condition=\"'$(Platform)'==''\">Win32</Platform>"
         "<DCC_DcuOutput>.\\$(Platform)\\$(Config)</DCC_DcuOutput></PropertyGroup>"
         "<ItemGroup><BuildConfiguration Include=\"Basis\"><Key>Base</Key>"
         "</BuildConfiguration><BuildConfiguration Include=\"Debug\"><Key>Cfg_1</Key>"
         "</BuildConfiguration></ItemGroup></Project>"},
        {"W/P/Win32/Basis/x.dcu", ""},
        {"W/P/Win32/Debug/x.dcu", ""}},
       {"W", "*.DCU"},
       "\nW/P/*.DCU:\nW/P/Win32/Debug/*.DCU: x.dcu",
       {"W/P/Win32/Debug/x.dcu"}},
      // Saved as UTF-16, a .dof is no INI text and adds nothing; the run
      // goes on with the next.
      {"MalformedDof",
       {{"W/P/P.dpr", ""},
        {"W/P/P.dof", Utf16("[Directories]\r\nUnitOutputDir=dcu\r\n")},
        {"W/P/dcu/p.dcu", ""},
        {"W/Q/Q.dpr", ""},
        {"W/Q/Q.dof", "[Directories]\r\nUnitOutputDir=dcu\r\n"},
        {"W/Q/dcu/q.dcu", ""}},
       {"W", "*.DCU"},
       "\nW/P/*.DCU:\nW/Q/*.DCU:\nW/Q/dcu/*.DCU: q.dcu",
       {"W/Q/dcu/q.dcu"}},
      // The value climbs above the target W/src, where a Lib lies; the
      // target's own Lib, which the value names next, is no way back.
      {"AboveTheTargetPastAFolderOfTheNameNamedNext",
       {{"W/src/App/App.dpr", ""},
        {"W/src/App/App.dproj", Dproj(Property("DCC_DcuOutput", "..\\..\\Lib"))},
        {"W/src/Lib/x.dcu", ""},
        {"W/Lib/y.dcu", ""}},
       {"W/src", "*.DCU"},
       "\nW/src/App/*.DCU:",
       {}},
  };
}

// A .cbproj of C++Builder's IDE of `type` (its ProjectType), with
// `properties` in its base PropertyGroup, for Win32 and (entered False)
// Win64, Debug and Release.
inline std::string Cbproj(const std::string& type, const std::string& properties) {
  return "\xEF\xBB\xBF<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">"
         "<PropertyGroup><FrameworkType>VCL</FrameworkType><AppType>Application</AppType>"
         "<MainSource>Main.cpp</MainSource>"
         "<Platform Condition=\"'$(Platform)'==''\">Win32</Platform></PropertyGroup>"
         "<PropertyGroup Condition=\"'$(Base)'!=''\"><ProjectType>" +
         type + "</ProjectType>" + properties +
         "</PropertyGroup><ItemGroup>"
         "<BuildConfiguration Include=\"Basis\"><Key>Base</Key></BuildConfiguration>"
         "<BuildConfiguration Include=\"Debug\"><Key>Cfg_1</Key></BuildConfiguration>"
         "<BuildConfiguration Include=\"Release\"><Key>Cfg_2</Key></BuildConfiguration>"
         "</ItemGroup><ProjectExtensions>"
         "<Borland.Personality>CPlusPlusBuilder.Personality.12</Borland.Personality>"
         "<Borland.ProjectType>" +
         type +
         "</Borland.ProjectType><BorlandProject><Platforms>"
         "<Platform value=\"Win32\">True</Platform><Platform value=\"Win64\">False</Platform>"
         "</Platforms></BorlandProject></ProjectExtensions></Project>";
}

// A .bpr or .bpk of C++Builder 5 or 6 in its XML form, building `project`
// from the objects `objects`.
inline std::string XmlBpr(const std::string& project, const std::string& objects) {
  return "<?xml version='1.0' encoding='utf-8' ?>\r\n<!-- C++Builder XML Project -->\r\n"
         "<PROJECT>\r\n  <MACROS>\r\n    <VERSION value=\"BCB.06.00\"/>\r\n"
         "    <PROJECT value=\"" +
         project + "\"/>\r\n    <OBJFILES value=\"" + objects +
         "\"/>\r\n    <PATHCPP value=\".;\"/>\r\n  </MACROS>\r\n"
         "  <IDEOPTIONS>\r\n[Version Info]\r\nIncludeVerInfo=0\r\n  </IDEOPTIONS>\r\n"
         "</PROJECT>\r\n";
}

// C++Builder's projects, each its own option file: the .cbproj of today's
// IDEs, and the .bpr and .bpk of C++Builder 5 and 6 in both their forms.
inline std::vector<OptionFileShape> CppBuilderShapes() {
  return {
      // Objects and executables in .\$(Platform)\$(Config), an entry
      // False included; the application's executable goes beside it and
      // there, a stranger's stays.
      {"FmxApplication",
       {{"W/Fmx/Kasse.cbproj",
         Cbproj("FmxGuiApplication",
                Property("IntermediateOutputDir", ".\\$(Platform)\\$(Config)") +
                    Property("FinalOutputDir", ".\\$(Platform)\\$(Config)"))},
        {"W/Fmx/Kasse.cpp", ""},
        {"W/Fmx/Kasse.exe", ""},
        {"W/Fmx/Fremd.exe", ""},
        {"W/Fmx/Win32/Debug/Kasse.exe", ""},
        {"W/Fmx/Win32/Debug/Kasse.obj", ""},
        {"W/Fmx/Win32/Debug/Kasse.pch", ""},
        {"W/Fmx/Win32/Debug/Kasse.tds", ""},
        {"W/Fmx/Win32/Debug/Fremd.exe", ""},
        {"W/Fmx/Win32/stray.obj", ""},
        {"W/Fmx/Win64/Release/Kasse.exe", ""}},
       {"W", "*.EXE", "*.OBJ", "*.PCH", "*.TDS"},
       "\nW/Fmx/*.EXE: Kasse.exe\nW/Fmx/Win32/Debug/*.EXE: Kasse.exe\nW/Fmx/Win64/Release/*.EXE: "
       "Kasse.exe"
       "\nW/Fmx/*.OBJ:\nW/Fmx/Win32/Debug/*.OBJ: Kasse.obj\nW/Fmx/Win64/Release/*.OBJ:"
       "\nW/Fmx/*.PCH:\nW/Fmx/Win32/Debug/*.PCH: Kasse.pch\nW/Fmx/Win64/Release/*.PCH:"
       "\nW/Fmx/*.TDS:\nW/Fmx/Win32/Debug/*.TDS: Kasse.tds\nW/Fmx/Win64/Release/*.TDS:",
       {"W/Fmx/Kasse.exe", "W/Fmx/Win32/Debug/Kasse.exe", "W/Fmx/Win32/Debug/Kasse.obj",
        "W/Fmx/Win32/Debug/Kasse.pch", "W/Fmx/Win32/Debug/Kasse.tds",
        "W/Fmx/Win64/Release/Kasse.exe"}},
      // A C++ package: its Delphi units' headers and libraries two levels
      // up, whatever DCC_CBuilderOutput says; it protects no executable.
      {"CppPackageTwoLevelsUp",
       {{"W/Packages/CB/KvxCpp.cbproj",
         Cbproj("CppPackage", Property("DCC_BpiOutput", "..\\..\\cpp\\$(Platform)\\$(Config)") +
                                  Property("DCC_HppOutput", "..\\..\\hpp") +
                                  Property("FinalOutputDir", "..\\..\\bpl") +
                                  Property("BPILibOutputDir", "..\\..\\lib\\$(Platform)"))},
        {"W/bpl/KvxCpp.bpl", ""},
        {"W/bpl/KvxCpp.exe", ""},
        {"W/cpp/Win32/Release/KvxCpp.bpi", ""},
        {"W/hpp/KvxCpp.hpp", ""},
        {"W/lib/Win32/KvxCpp.lib", ""}},
       {"W", "*.BPI", "*.BPL", "*.EXE", "*.HPP", "*.LIB"},
       "\nW/Packages/CB/*.BPI:\nW/bpl/*.BPI:\nW/cpp/Win32/Release/*.BPI: KvxCpp.bpi"
       "\nW/hpp/*.BPI:\nW/lib/Win32/*.BPI:\nW/Packages/CB/*.BPL:"
       "\nW/bpl/*.BPL: KvxCpp.bpl\nW/cpp/Win32/Release/*.BPL:\nW/hpp/*.BPL:"
       "\nW/lib/Win32/*.BPL:\nW/Packages/CB/*.EXE:\nW/bpl/*.EXE:"
       "\nW/cpp/Win32/Release/*.EXE:\nW/hpp/*.EXE:\nW/lib/Win32/*.EXE:"
       "\nW/Packages/CB/*.HPP:\nW/bpl/*.HPP:\nW/cpp/Win32/Release/*.HPP:"
       "\nW/hpp/*.HPP: KvxCpp.hpp\nW/lib/Win32/*.HPP:\nW/Packages/CB/*.LIB:"
       "\nW/bpl/*.LIB:\nW/cpp/Win32/Release/*.LIB:\nW/hpp/*.LIB:"
       "\nW/lib/Win32/*.LIB: KvxCpp.lib",
       {"W/bpl/KvxCpp.bpl", "W/cpp/Win32/Release/KvxCpp.bpi", "W/hpp/KvxCpp.hpp",
        "W/lib/Win32/KvxCpp.lib"}},
      // FinalOutputDir "." is the project's own folder; a library protects
      // no executable.
      {"FinalOutputDirIsTheProjectsOwn",
       {{"W/Tool/Werkzeug.cbproj",
         Cbproj("CppConsoleApplication",
                Property("FinalOutputDir", ".") + Property("IntermediateOutputDir", "obj"))},
        {"W/Tool/Hilfe.cbproj",
         Cbproj("CppStaticLibrary",
                Property("FinalOutputDir", ".") + Property("IntermediateOutputDir", "obj\\hilfe"))},
        {"W/Tool/Werkzeug.exe", ""},
        {"W/Tool/Werkzeug.tds", ""},
        {"W/Tool/Hilfe.exe", ""},
        {"W/Tool/Hilfe.lib", ""},
        {"W/Tool/obj/Main.obj", ""},
        {"W/Tool/obj/hilfe/Teil.obj", ""}},
       {"W", "*.EXE", "*.LIB", "*.OBJ", "*.TDS"},
       "\nW/Tool/*.EXE: Werkzeug.exe\nW/Tool/obj/*.EXE:\nW/Tool/obj/hilfe/*.EXE:"
       "\nW/Tool/*.LIB: Hilfe.lib\nW/Tool/obj/*.LIB:\nW/Tool/obj/hilfe/*.LIB:"
       "\nW/Tool/*.OBJ:\nW/Tool/obj/*.OBJ: Main.obj\nW/Tool/obj/hilfe/*.OBJ: Teil.obj"
       "\nW/Tool/*.TDS: Werkzeug.tds\nW/Tool/obj/*.TDS:\nW/Tool/obj/hilfe/*.TDS:",
       {"W/Tool/Hilfe.lib", "W/Tool/Werkzeug.exe", "W/Tool/Werkzeug.tds", "W/Tool/obj/Main.obj",
        "W/Tool/obj/hilfe/Teil.obj"}},
      // C++Builder 6's XML form: the output's name is not the project's;
      // it goes from its folder, and the project's own name beside it.
      {"XmlBprOfAnotherOutputName",
       {{"W/Alt/Projekt1.bpr",
         XmlBpr("..\\bin\\Kasse.exe", "Projekt1.obj obj\\Haupt.obj \r\n      obj\\Druck.obj")},
        {"W/Alt/Projekt1.obj", ""},
        {"W/Alt/Projekt1.exe", ""},
        {"W/Alt/obj/Druck.obj", ""},
        {"W/Alt/obj/Haupt.obj", ""},
        {"W/Eigen/Erster.bpr", XmlBpr("Zweiter.exe", "Erster.obj")},
        {"W/Eigen/Dritter.exe", ""},
        {"W/Eigen/Erster.exe", ""},
        {"W/Eigen/Zweiter.exe", ""},
        {"W/bin/Fremd.exe", ""},
        {"W/bin/Kasse.exe", ""},
        {"W/bin/Kasse.tds", ""},
        {"W/bin/Projekt1.exe", ""}},
       {"W", "*.EXE", "*.OBJ", "*.TDS"},
       "\nW/Alt/*.EXE: Projekt1.exe\nW/Alt/obj/*.EXE:"
       "\nW/Eigen/*.EXE: Erster.exe Zweiter.exe\nW/bin/*.EXE: Kasse.exe"
       "\nW/Alt/*.OBJ: Projekt1.obj\nW/Alt/obj/*.OBJ: Druck.obj Haupt.obj\nW/Eigen/*.OBJ:"
       "\nW/bin/*.OBJ:\nW/Alt/*.TDS:\nW/Alt/obj/*.TDS:\nW/Eigen/*.TDS:"
       "\nW/bin/*.TDS: Kasse.tds",
       {"W/Alt/Projekt1.exe", "W/Alt/Projekt1.obj", "W/Alt/obj/Druck.obj", "W/Alt/obj/Haupt.obj",
        "W/Eigen/Erster.exe", "W/Eigen/Zweiter.exe", "W/bin/Kasse.exe", "W/bin/Kasse.tds"}},
      // The make form of the older IDEs, its objects on continued lines.
      {"MakeFormBpk",
       {{"W/Pakete/Kvx.bpk",
         "# ---------------------------------------------------------------------------\r\n"
         "!if !$d(BCB)\r\nBCB = $(MAKEDIR)\\..\r\n!endif\r\n\r\nVERSION = BCB.05.03\r\n"
         "PROJECT = ..\\bpl\\Kvx.bpl\r\nOBJFILES = obj\\Kvx.obj obj\\Knopf.obj \\\r\n"
         "    ..\\shared\\Teil.obj\r\nRESFILES = Kvx.res\r\n"
         "$(PROJECT): $(OBJFILES)\r\n    $(BCB)\\BIN\\$(LINKER) @&&!\r\n!\r\n"},
        {"W/Pakete/Kvx.exe", ""},
        {"W/Pakete/obj/Knopf.obj", ""},
        {"W/Pakete/obj/Kvx.obj", ""},
        {"W/bpl/Kvx.bpl", ""},
        {"W/bpl/Kvx.exe", ""},
        {"W/shared/Teil.cpp", ""},
        {"W/shared/Teil.obj", ""}},
       {"W", "*.BPL", "*.EXE", "*.OBJ"},
       "\nW/Pakete/*.BPL:\nW/Pakete/obj/*.BPL:\nW/bpl/*.BPL: Kvx.bpl\nW/shared/*.BPL:"
       "\nW/Pakete/*.EXE:\nW/Pakete/obj/*.EXE:\nW/bpl/*.EXE:\nW/shared/*.EXE:"
       "\nW/Pakete/*.OBJ:\nW/Pakete/obj/*.OBJ: Knopf.obj Kvx.obj\nW/bpl/*.OBJ:"
       "\nW/shared/*.OBJ: Teil.obj",
       {"W/Pakete/obj/Knopf.obj", "W/Pakete/obj/Kvx.obj", "W/bpl/Kvx.bpl", "W/shared/Teil.obj"}},
      // A .cbproj beside a Delphi package: each adopts its own folders.
      {"CbprojBesideDpk",
       {{"W/Mix/KvxD.dpk", ""},
        {"W/Mix/KvxD.dproj", Dproj(Property("DCC_DcuOutput", "dcu"))},
        {"W/Mix/Demo.cbproj",
         Cbproj("CppVCLApplication",
                Property("FinalOutputDir", "bin") + Property("IntermediateOutputDir", "obj"))},
        {"W/Mix/Demo.exe", ""},
        {"W/Mix/KvxD.exe", ""},
        {"W/Mix/bin/Demo.exe", ""},
        {"W/Mix/bin/KvxD.exe", ""},
        {"W/Mix/dcu/KvxD.dcu", ""},
        {"W/Mix/obj/Demo.obj", ""}},
       {"W", "*.DCU", "*.EXE", "*.OBJ"},
       "\nW/Mix/*.DCU:\nW/Mix/bin/*.DCU:\nW/Mix/dcu/*.DCU: KvxD.dcu\nW/Mix/obj/*.DCU:"
       "\nW/Mix/*.EXE: Demo.exe\nW/Mix/bin/*.EXE: Demo.exe\nW/Mix/dcu/*.EXE:"
       "\nW/Mix/obj/*.EXE:\nW/Mix/*.OBJ:\nW/Mix/bin/*.OBJ:\nW/Mix/dcu/*.OBJ:"
       "\nW/Mix/obj/*.OBJ: Demo.obj",
       {"W/Mix/Demo.exe", "W/Mix/bin/Demo.exe", "W/Mix/dcu/KvxD.dcu", "W/Mix/obj/Demo.obj"}},
      // Not well-formed: it adds nothing, but its directory is a project's.
      {"MalformedBpr",
       {{"W/Kaputt/Kaputt.bpr",
         "<?xml version='1.0' encoding='utf-8' ?>\r\n<PROJECT>\r\n  <MACROS>\r\n"
         "    <PROJECT value=\"..\\out\\K.exe\"/>\r\n    <OBJFILES value=\"obj\\k.obj\"/>\r\n"},
        {"W/Kaputt/Kaputt.exe", ""},
        {"W/Kaputt/Kaputt.obj", ""},
        {"W/Kaputt/obj/k.obj", ""},
        {"W/out/K.exe", ""}},
       {"W", "*.EXE", "*.OBJ"},
       "\nW/Kaputt/*.EXE: Kaputt.exe\nW/Kaputt/*.OBJ: Kaputt.obj",
       {"W/Kaputt/Kaputt.exe", "W/Kaputt/Kaputt.obj"}},
      // The IDE's own folders are outside every tree: nothing.
      {"ValueNamingTheIdesFolder",
       {{"W/Bds/App.cbproj", Cbproj("CppVCLApplication",
                                    Property("FinalOutputDir", "$(BDS)\\bin") +
                                        Property("IntermediateOutputDir", "$(BDSCOMMONDIR)\\obj"))},
        {"W/Bds/App.obj", ""},
        {"W/Bds/bin/App.exe", ""},
        {"W/Bds/obj/App.obj", ""}},
       {"W", "*.EXE", "*.OBJ"},
       "\nW/Bds/*.EXE:\nW/Bds/*.OBJ: App.obj",
       {"W/Bds/App.obj"}},
  };
}

// The totals the run with "V" and "Z" gives for a shape of a tree (any with
// `files`, path and contents, and the paths `gone` afterwards): the files
// gone and their bytes, as "N Dateien, M Bytes ".
template <typename Shape>
std::string GoneTotals(const Shape& shape) {
  std::size_t bytes = 0;
  for (const auto& [path, contents] : shape.files) {
    if (std::find(shape.gone.begin(), shape.gone.end(), path) != shape.gone.end()) {
      bytes += contents.size();
    }
  }
  std::size_t files = shape.gone.size();
  return std::to_string(files) + (files == 1 ? " Datei, " : " Dateien, ") + std::to_string(bytes) +
         (bytes == 1 ? " Byte " : " Bytes ");
}

}  // namespace kolvaxen

#endif  // KOLVAXEN_TESTS_SUPPORT_OPTION_FILES_H_
