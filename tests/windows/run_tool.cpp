/*
 * Starts a Windows program with its three standard streams on pipes, collects its output and exit
 * code, and builds, lists and removes the directory trees it runs on. Strings are UTF-8 at the
 * interface and turn into UTF-16 just before a system call. RunTool sets up the pipes, starts the
 * child, then feeds and drains it from three threads at once before waiting for it to end. TempDir
 * owns one directory whose path the constructor picks and the destructor removes. Where Wine is
 * detected, links and removal can go through the host's own programs, with the plain Windows calls
 * as the other path.
 */
#include "run_tool.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace kolvaxen::testing {
namespace {

// The first call only measures, the second converts. With an explicit length no terminator is
// counted, so a two-byte "é" gives a string of exactly one unit. Empty text returns early because
// the system call rejects a length of 0.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return std::string();
  int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                   0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length,
                      nullptr, nullptr);
  return bytes;
}

// Taken literally by the system: no trimming of trailing dots or blanks.
std::wstring Literal(const std::string& path) { return L"\\\\?\\" + Wide(path); }

}  // namespace

// A variable that is set but empty counts as unset.
std::string ProgramUnderTest() {
  const char* named = std::getenv("KOLVAXEN_TEST_PROGRAM");
  return named && *named ? named : "kolvaxen.exe";
}

namespace {

std::wstring ToolPath(const std::string& program) {
  std::wstring self(32768, L'\0');
  // The call returns the number of characters it wrote, which trims the oversized buffer to the
  // real path.
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  // Keeps everything up to and including the last backslash: "C:\t\tests.exe" becomes "C:\t\" plus
  // the program's name.
  return self.substr(0, self.find_last_of(L'\\') + 1) + Wide(program);
}

// Takes ownership of the handle and closes it. On a pipe the loop ends when ReadFile fails because
// the last write handle is closed, so a write end left open in this process would keep it waiting.
std::string ReadAll(HANDLE handle) {
  std::string text;
  char buffer[65536];
  DWORD got;
  while (ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0)
    text.append(buffer, got);
  CloseHandle(handle);
  return text;
}

// Call it straight after the system call it judges: the message reads the thread's last error,
// which a later call may overwrite.
void Check(bool ok, const char* what) {
  if (!ok)
    throw std::runtime_error(std::string(what) + " failed: " + std::to_string(GetLastError()));
}

// Under Wine, the host's own programs can be started like Windows ones
// (elsewhere this returns false at once). Wine cannot wait for them, so
// `done` is polled for up to ten seconds instead.
bool RunHostCommand(const std::vector<std::string>& argv, bool (*done)(const std::wstring&),
                    const std::wstring& subject) {
  // Only Wine's ntdll exports this name, so its absence means a real Windows.
  if (!GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) return false;
  std::wstring line;
  for (const std::string& argument : argv) line += L"\"" + Wide(argument) + L"\" ";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  // Wine maps drive Z: to the host's root by default, so "/bin/rm" becomes "Z:\bin\rm" once the
  // slashes are turned.
  std::wstring program = L"Z:" + Wide(argv[0]);
  std::replace(program.begin(), program.end(), L'/', L'\\');
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // The condition is tested before each sleep. A false result can mean the program did not start
  // or its effect was not seen in time; callers treat both alike.
  for (int tries = 0; tries < 1000; ++tries) {
    if (done(subject)) return true;
    Sleep(10);
  }
  return false;
}

// The host's path of a Windows path, under Wine; empty elsewhere.
std::string HostPath(const std::string& path) {
  using Convert = char*(CDECL*)(const wchar_t*);
  // Through void (*)(), the one function type any other casts to quietly.
  auto convert = reinterpret_cast<Convert>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!convert) return std::string();
  char* host = convert(Wide(path).c_str());
  if (!host) return std::string();
  std::string result = host;
  // Wine allocates the returned string on the process heap and leaves it to the caller, so it is
  // copied first and then freed here.
  HeapFree(GetProcessHeap(), 0, host);
  return result;
}

bool IsLink(DWORD attributes) {
  // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would pass
  // for a link.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The attributes that a directory search delivers for `path` (Wine's
// GetFileAttributesW follows a host symbolic link; its search does not).
DWORD ListedAttributes(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return INVALID_FILE_ATTRIBUTES;
  FindClose(find);
  return data.dwFileAttributes;
}

bool IsListedAsLink(const std::wstring& path) { return IsLink(ListedAttributes(path)); }
// A search that fails for whatever reason counts as gone.
bool Gone(const std::wstring& path) { return ListedAttributes(path) == INVALID_FILE_ATTRIBUTES; }

void RemoveTree(const std::string& path) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((Literal(path) + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      std::string child = path + "\\" + Narrow(name);
      std::wstring literal = Literal(child);
      // A read-only attribute would make the deletion below fail.
      SetFileAttributesW(literal.c_str(), FILE_ATTRIBUTE_NORMAL);
      // Must come before the directory test: a junction carries both attributes, and recursing
      // into it would delete the files of its target.
      if (IsLink(data.dwFileAttributes)) {
        RemoveDirectoryW(literal.c_str());  // a junction itself, never what it points to
      } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        DeleteFileW(literal.c_str());
      }
    } while (FindNextFileW(find, &data));
    // The search handle keeps the directory in use, so it is closed before the directory itself is
    // removed.
    FindClose(find);
  }
  RemoveDirectoryW(Literal(path).c_str());
}

// `path` and `relative` descend in step: `path` is what gets searched, `relative` is the prefix of
// what gets reported. With `relative` "a\" and a directory "b", "a\b\" is listed and becomes the
// next prefix; a link "l" is listed as "a\l".
void ListTree(const std::string& path, const std::string& relative,
              std::vector<std::string>* paths) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((Literal(path) + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = Narrow(data.cFileName);
    if (name == "." || name == "..") continue;
    std::string child = relative + name;
    bool directory =
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !IsLink(data.dwFileAttributes);
    paths->push_back(directory ? child + "\\" : child);
    if (directory) ListTree(path + "\\" + name, child + "\\", paths);
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

// A junction (mount point) at the empty directory `link` to `target`.
bool MakeJunction(const std::wstring& link, const std::wstring& target) {
  // A directory can be opened only with backup semantics; the other flag opens the reparse point
  // itself instead of following it.
  HANDLE handle = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // The link stores a path in the system's native form, so `target` must be absolute, with its
  // drive.
  std::wstring substitute = L"\\??\\" + target;
  struct MountPoint {
    DWORD tag;
    WORD data_length;
    WORD reserved;
    WORD substitute_offset, substitute_length, print_offset, print_length;
  };
  // Room for the header, the substitute name, and two terminators: one after that name, one for an
  // empty print name, already zero from the vector. For target "C:\a" the substitute has 8
  // characters, so the buffer is 16 + 10 * 2 = 36 bytes.
  std::vector<char> buffer(sizeof(MountPoint) + (substitute.size() + 2) * sizeof(wchar_t));
  MountPoint header{};
  header.tag = IO_REPARSE_TAG_MOUNT_POINT;
  header.substitute_length = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  header.print_offset = static_cast<WORD>(header.substitute_length + sizeof(wchar_t));
  // The length leaves out the first 8 bytes (tag, length, reserved): 28 in the example, with the
  // print name at offset 18.
  header.data_length = static_cast<WORD>(buffer.size() - 8);
  std::memcpy(buffer.data(), &header, sizeof header);
  std::memcpy(buffer.data() + sizeof header, substitute.c_str(),
              (substitute.size() + 1) * sizeof(wchar_t));
  DWORD returned;
  bool made = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(),
                              static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
  CloseHandle(handle);
  // Success also requires that the directory is now listed as a link; otherwise the caller tries
  // another way.
  return made && IsListedAsLink(link);
}

}  // namespace

ToolRun Line(std::string command_line, std::string working_directory, std::string input) {
  ToolRun run;
  run.command_line = std::move(command_line);
  run.working_directory = std::move(working_directory);
  run.input = std::move(input);
  return run;
}

ToolResult RunTool(const ToolRun& run) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE in_read, in_write, out_read, out_write, err_read, err_write;
  Check(CreatePipe(&in_read, &in_write, &inherit, 0) &&
            CreatePipe(&out_read, &out_write, &inherit, 0) &&
            CreatePipe(&err_read, &err_write, &inherit, 0),
        "CreatePipe");
  // The test's own ends stay here.
  SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
  // The child inherits every inheritable handle. If it held a write end of its own input pipe, it
  // would never see that input end.
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  // Closed before the child starts, so no read end exists anywhere and its writes fail rather than
  // fill the pipe.
  if (run.output_reader_gone) CloseHandle(out_read);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = run.no_input ? nullptr : in_read;
  startup.hStdOutput = run.output_console ? run.output_console : out_write;
  startup.hStdError = run.error_console ? run.error_console : err_write;
  // A local, writable copy, because CreateProcessW may modify the command line buffer. The program
  // is named separately, so the first word of the line does not decide what runs.
  std::wstring command_line = Wide(run.command_line);
  std::wstring directory = Wide(run.working_directory);
  PROCESS_INFORMATION process;
  Check(
      CreateProcessW(ToolPath(run.program).c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                     nullptr, directory.empty() ? nullptr : directory.c_str(), &startup, &process),
      "CreateProcessW");
  CloseHandle(process.hThread);
  // The child has its own copies now. Keeping the write ends open here would stop ReadAll from
  // ever reaching the end.
  CloseHandle(in_read);
  CloseHandle(out_write);
  CloseHandle(err_write);

  // Input, output and errors move at the same time, since a child blocked on one full pipe would
  // stop serving the others. The threads write to separate members of `result`, so no lock is
  // needed, and both are joined before the locals they reference go away.
  std::thread feeder([&] {
    DWORD written;
    if (!run.input.empty()) {
      WriteFile(in_write, run.input.data(), static_cast<DWORD>(run.input.size()), &written,
                nullptr);
    }
    CloseHandle(in_write);
  });
  ToolResult result;
  std::thread error_reader([&] { result.error = ReadAll(err_read); });
  if (!run.output_reader_gone) result.output = ReadAll(out_read);
  error_reader.join();
  feeder.join();
  // Both streams have ended by now, but the process may still be shutting down, so it gets up to
  // 60 seconds.
  if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 0xDEAD);
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  result.exit_code = code;
  return result;
}

TempDir::TempDir() {
  std::wstring base(MAX_PATH + 1, L'\0');
  base.resize(GetTempPathW(static_cast<DWORD>(base.size()), base.data()));
  for (unsigned attempt = 0;; ++attempt) {
    // GetTempPathW's result ends in a backslash, so the name is simply appended. Only a name
    // already taken leads to another attempt; other errors throw.
    std::wstring candidate = base + L"kolvaxen-test-" + std::to_wstring(GetCurrentProcessId()) +
                             L"-" + std::to_wstring(GetTickCount64()) + L"-" +
                             std::to_wstring(attempt);
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = Narrow(candidate);
      return;
    }
    Check(GetLastError() == ERROR_ALREADY_EXISTS && attempt < 100, "CreateDirectoryW");
  }
}

TempDir::~TempDir() {
  // Under Wine the host removes the tree: only it knows its own links for
  // what they are.
  std::string host = HostPath(path_);
  // Outside Wine the host path is empty, so RemoveTree does the work; it also steps in when the
  // host's removal is not seen to finish.
  if (host.empty() || !RunHostCommand({"/bin/rm", "-rf", host}, &Gone, Wide(path_))) {
    RemoveTree(path_);
  }
}

void TempDir::Add(const std::string& relative, std::uint32_t attributes,
                  const std::string& content) const {
  // Creates each prefix that ends at a backslash: "a\b\c.txt" makes "a", then "a\b". For "a\b\"
  // the last backslash makes the directory asked for. Results are ignored because a prefix often
  // exists already.
  for (std::size_t slash = relative.find('\\'); slash != std::string::npos;
       slash = relative.find('\\', slash + 1)) {
    CreateDirectoryW(Literal(path_ + "\\" + relative.substr(0, slash)).c_str(), nullptr);
  }
  std::wstring literal = Literal(path_ + "\\" + relative);
  if (!relative.empty() && relative.back() == '\\') {
    // The directory was made by the loop; dropping the backslash leaves its plain name for the
    // attributes, and `content` goes unused.
    literal.pop_back();
  } else {
    HANDLE file = CreateFileW(literal.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    Check(file != INVALID_HANDLE_VALUE, "CreateFileW");
    DWORD written;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
  }
  // Set last, so that a read-only attribute cannot hinder the writing; 0 leaves the attributes as
  // created.
  if (attributes != 0) Check(SetFileAttributesW(literal.c_str(), attributes), "SetFileAttributesW");
}

bool TempDir::AddDirectoryLink(const std::string& relative, const std::string& target) const {
  std::string link = path_ + "\\" + relative;
  std::string destination = path_ + "\\" + target;
  if (CreateDirectoryW(Wide(link).c_str(), nullptr)) {
    if (MakeJunction(Wide(link), Wide(destination))) return true;
    // The empty directory has to go first: with it in place, ln would put the link inside it
    // instead of at its name.
    RemoveDirectoryW(Wide(link).c_str());
  }
  std::string host_link = HostPath(link), host_target = HostPath(destination);
  return !host_link.empty() && !host_target.empty() &&
         RunHostCommand({"/bin/ln", "-s", host_target, host_link}, &IsListedAsLink, Wide(link));
}

std::vector<std::string> TempDir::Tree() const {
  std::vector<std::string> paths;
  ListTree(path_, "", &paths);
  // The search order depends on the file system, so sorting makes the list comparable. Note that
  // "a.txt" comes before "a\", as "." is the smaller byte.
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace kolvaxen::testing
