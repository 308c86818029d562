// Reading a project description on Windows, with the system's XmlLite. The
// DLL is loaded from the system directory only, on first use, so that no
// xmllite.dll placed beside kolvaxen.exe is ever loaded, and a run that
// never reads a project description does not load it at all.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <xmllite.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/project_description/project_description_collector.h"

namespace kolvaxen::platform {
namespace {

using CreateXmlReaderFunction = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

CreateXmlReaderFunction LoadXmlLite() {
  static CreateXmlReaderFunction create = [] {
    HMODULE module = LoadLibraryExW(L"xmllite.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) return CreateXmlReaderFunction(nullptr);
    return reinterpret_cast<CreateXmlReaderFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "CreateXmlReader")));
  }();
  return create;
}

std::string Utf8(const WCHAR* text, UINT length) {
  if (length == 0) return std::string();
  int size = static_cast<int>(length);
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
  std::string converted(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, size, converted.data(), bytes, nullptr, nullptr);
  return converted;
}

// The bytes as the stream XmlLite reads from. It lives on the stack of
// ReadProjectDescription, which releases the reader before returning, so
// counting references has nothing to free.
class MemoryStream final : public ISequentialStream {
 public:
  explicit MemoryStream(std::string_view bytes) : rest_(bytes) {}
  virtual ~MemoryStream() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(ISequentialStream))) {
      *object = static_cast<ISequentialStream*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }

  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
    ULONG count = static_cast<ULONG>(std::min<std::size_t>(size, rest_.size()));
    std::memcpy(buffer, rest_.data(), count);
    rest_.remove_prefix(count);
    if (read) *read = count;
    return count < size ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override {
    return STG_E_ACCESSDENIED;
  }

 private:
  std::string_view rest_;
  ULONG references_ = 1;
};

std::string CurrentValue(IXmlReader* reader) {
  const WCHAR* value = nullptr;
  UINT length = 0;
  if (FAILED(reader->GetValue(&value, &length))) return std::string();
  return Utf8(value, length);
}

// The attributes the collector wants, from the element the reader is on.
DescriptionAttributes Attributes(IXmlReader* reader) {
  DescriptionAttributes found;
  for (HRESULT at = reader->MoveToFirstAttribute(); at == S_OK;
       at = reader->MoveToNextAttribute()) {
    const WCHAR* name = nullptr;
    UINT length = 0;
    if (FAILED(reader->GetQualifiedName(&name, &length))) continue;
    std::wstring_view attribute(name, length);
    if (attribute == L"Condition") found.condition = CurrentValue(reader);
    if (attribute == L"value") found.value = CurrentValue(reader);
    if (attribute == L"Include") found.include = CurrentValue(reader);
    if (attribute == L"Name") found.name = CurrentValue(reader);
  }
  reader->MoveToElement();
  return found;
}

std::pair<UINT, UINT> Position(IXmlReader* reader) {
  UINT line = 0, column = 0;
  reader->GetLineNumber(&line);
  reader->GetLinePosition(&column);
  return {line, column};
}

// Feeds the whole document of `size` bytes to the collector; true when it
// was read to its end without an error.
bool Parse(IXmlReader* reader, std::size_t size, DescriptionCollector* collector) {
  // Where each open element began. At the end of a truncated file Wine's
  // XmlLite makes up the missing end tags, at their elements' own start.
  std::vector<std::pair<UINT, UINT>> starts;
  XmlNodeType type;
  HRESULT step;
  // Each node takes a byte of the document at least, but the end tags made
  // up at its end. The 32-bit Wine's XmlLite can go on at the end of a
  // truncated file without end; so many nodes more are none of a document.
  std::size_t nodes_left = 2 * size + 16;
  while ((step = reader->Read(&type)) == S_OK) {
    if (nodes_left-- == 0) return false;
    switch (type) {
      case XmlNodeType_Element: {
        bool empty = reader->IsEmptyElement();
        const WCHAR* name = nullptr;
        UINT length = 0;
        if (FAILED(reader->GetQualifiedName(&name, &length))) return false;
        if (!empty) starts.push_back(Position(reader));
        collector->StartElement(Utf8(name, length), Attributes(reader));
        if (collector->TooDeep()) return false;
        if (empty) collector->EndElement();
        break;
      }
      case XmlNodeType_EndElement:
        if (starts.empty() || Position(reader) == starts.back()) return false;
        starts.pop_back();
        collector->EndElement();
        break;
      case XmlNodeType_Text:
      case XmlNodeType_CDATA:
      case XmlNodeType_Whitespace:
        collector->Text(CurrentValue(reader));
        break;
      default:
        break;
    }
  }
  return step == S_FALSE && collector->Complete();
}

}  // namespace

bool ReadProjectDescription(std::string_view bytes, ProjectDescription* description) {
  *description = ProjectDescription();
  CreateXmlReaderFunction create = LoadXmlLite();
  IXmlReader* reader = nullptr;
  if (!create || FAILED(create(__uuidof(IXmlReader), reinterpret_cast<void**>(&reader), nullptr))) {
    return false;
  }
  MemoryStream stream(bytes);
  DescriptionCollector collector(description);
  // The collector's own limit of depth decides, as on every system.
  reader->SetProperty(XmlReaderProperty_MaxElementDepth, DescriptionCollector::kMaxDepth + 1);
  bool parsed =
      SUCCEEDED(reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit)) &&
      SUCCEEDED(reader->SetInput(&stream)) && Parse(reader, bytes.size(), &collector);
  reader->Release();
  if (!parsed) *description = ProjectDescription();
  if (collector.TooDeep()) throw DescriptionTooLarge();
  return parsed;
}

}  // namespace kolvaxen::platform
