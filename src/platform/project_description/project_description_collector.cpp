/*
 * Turns a reader's start, text and end events into the fields of a ProjectDescription. A stack of
 * open elements tells where the reader stands: a starting element is classified by its name and
 * its parent's kind and then pushed, text is gathered while a text element is innermost, and the
 * value is stored when that element ends. Events must come in document order, with one end for
 * every start, an empty element included.
 */
#include "platform/project_description/project_description_collector.h"

#include "ascii.h"

namespace kolvaxen::platform {
namespace {

// For " Win32 " the first kept index is 1 and the last 5, so 5 - 1 + 1 = 5 characters from index 1
// are returned.
std::string Trimmed(const std::string& text) {
  const char* const kBlanks = " \t\r\n";
  std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

// Runs before the element is pushed, so ParentKind() is still the kind of the enclosing element.
// The targets handed back point into *description_, which has to outlive the events.
DescriptionCollector::Open DescriptionCollector::TextOf(
    std::string_view name, const DescriptionAttributes& attributes) const {
  ProjectDescription& d = *description_;
  Kind parent = ParentKind();
  auto values = [](std::vector<std::string>* target) { return Open{Kind::kText, target}; };
  if (parent == Kind::kPropertyGroup) {
    if (name == "DCC_DcuOutput") return values(&d.dcu_outputs);
    if (name == "DCC_ExeOutput") return values(&d.exe_outputs);
    if (name == "DCC_BplOutput") return values(&d.bpl_outputs);
    if (name == "DCC_DcpOutput") return values(&d.dcp_outputs);
    if (name == "DCC_HppOutput") return values(&d.hpp_outputs);
    if (name == "DCC_ObjOutput") return values(&d.obj_outputs);
    if (name == "DCC_BpiOutput") return values(&d.bpi_outputs);
    if (name == "DCC_CBuilderOutput") return values(&d.cbuilder_outputs);
    // A .cbproj's own folders.
    if (name == "IntermediateOutputDir" || name == "ILINK_IntermediateOutputPath" ||
        name == "BCC_OutputDir" || name == "BRCC_OutputDir") {
      return values(&d.intermediate_outputs);
    }
    if (name == "FinalOutputDir") return values(&d.final_outputs);
    if (name == "BPILibOutputDir") return values(&d.bpilib_outputs);
    if (name == "ProjectType") return Open{Kind::kText, nullptr, &d.project_type};
    if (name == "Platform") return values(&d.platforms);
    if (name == "MainSource") return Open{Kind::kText, nullptr, &d.main_source};
    if (name == "ProjectName") return Open{Kind::kText, nullptr, &d.project_name};
  }
  if (parent == Kind::kConfiguration && name == "Key") {
    return Open{Kind::kText, nullptr, nullptr, true};
  }
  if (name == "Borland.ProjectType") return Open{Kind::kText, nullptr, &d.project_type};
  if (name == "Source" && attributes.name == "MainSource") {
    return Open{Kind::kText, nullptr, &d.main_source};
  }
  // A .bdsproj's <Directories Name="OutputDir">..\Bin</Directories>.
  if (borland_project_ && name == "Directories" && attributes.name) {
    const std::string& kind = *attributes.name;
    if (kind == "UnitOutputDir") return values(&d.dcu_outputs);
    if (kind == "OutputDir") return values(&d.exe_outputs);
    if (kind == "PackageDLLOutputDir") return values(&d.bpl_outputs);
    if (kind == "PackageDCPOutputDir") return values(&d.dcp_outputs);
  }
  return Open{Kind::kOther};
}

void DescriptionCollector::StartElement(std::string_view name,
                                        const DescriptionAttributes& attributes) {
  if (!started_) {
    borland_project_ = name == "BorlandProject";
    cbuilder_project_ = name == "PROJECT";
  }
  started_ = true;
  // With kMaxDepth at 128, the 128th nested element finds 127 open and is pushed; the 129th finds
  // 128 and is not.
  if (open_.size() >= kMaxDepth) {
    too_deep_ = true;
    return;
  }
  if (attributes.condition) description_->conditions.push_back(*attributes.condition);
  Kind parent = ParentKind();
  Open open = TextOf(name, attributes);
  if (open.kind == Kind::kText) {
    text_.clear();
  } else if (name == "PropertyGroup") {
    open.kind = Kind::kPropertyGroup;
  } else if (name == "Platforms") {
    open.kind = Kind::kPlatforms;
  } else if (cbuilder_project_ && open_.size() == 1 && name == "MACROS") {
    // The root is already on the stack, so a size of 1 means that MACROS stands directly beneath
    // it.
    open.kind = Kind::kMacros;
  } else if (parent == Kind::kMacros && attributes.value) {
    // C++Builder 5 and 6: <PROJECT value="..\bin\X.exe"/> in MACROS.
    if (name == "PROJECT" && description_->project_output.empty()) {
      description_->project_output = *attributes.value;
    }
    if (name == "OBJFILES") description_->object_files.push_back(*attributes.value);
  } else if (parent == Kind::kPlatforms && name == "Platform" && attributes.value) {
    description_->platforms.push_back(*attributes.value);
  } else if (name == "BuildConfiguration" && attributes.include) {
    open.kind = Kind::kConfiguration;
    configuration_ = *attributes.include;
    // A key left from the previous configuration would otherwise be taken for this one's when it
    // has none.
    configuration_key_.reset();
  }
  open_.push_back(open);
}

// Appends, because a reader may deliver one value in several pieces, as with an entity or a CDATA
// section inside it.
void DescriptionCollector::Text(std::string_view text) {
  if (ParentKind() == Kind::kText) text_.append(text);
}

void DescriptionCollector::EndElement() {
  // Past the depth limit the refused element was never pushed, so popping would take its parent
  // off.
  if (open_.empty() || too_deep_) return;
  Open open = open_.back();
  open_.pop_back();
  if (open.kind == Kind::kText) {
    std::string value = Trimmed(text_);
    if (open.values) {
      open.values->push_back(std::move(value));
    } else if (open.first) {
      // An empty value leaves the field open for a later one to fill.
      if (open.first->empty()) *open.first = std::move(value);
    } else if (open.key) {
      configuration_key_ = std::move(value);
    }
  } else if (open.kind == Kind::kConfiguration) {
    // The base is told by its key, whatever the IDE's language calls it.
    bool base = EqualsIgnoringAsciiCase(configuration_key_.value_or(configuration_), "Base");
    // Decided at the end, as the Key is a child read after the Include: Basis with Key Base is
    // dropped, Base with Key Cfg_1 is kept.
    if (!base && !configuration_.empty()) description_->configurations.push_back(configuration_);
  }
}

}  // namespace kolvaxen::platform
