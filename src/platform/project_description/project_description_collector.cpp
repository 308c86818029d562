#include "platform/project_description/project_description_collector.h"

namespace kolvaxen::platform {
namespace {

std::string Trimmed(const std::string& text) {
  const char* const kBlanks = " \t\r\n";
  std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

std::vector<std::string>* DescriptionCollector::OutputsNamed(std::string_view name) const {
  if (name == "DCC_DcuOutput") return &description_->dcu_outputs;
  if (name == "DCC_ExeOutput") return &description_->exe_outputs;
  if (name == "DCC_BplOutput") return &description_->bpl_outputs;
  if (name == "DCC_DcpOutput") return &description_->dcp_outputs;
  return nullptr;
}

void DescriptionCollector::StartElement(std::string_view name,
                                        const DescriptionAttributes& attributes) {
  started_ = true;
  if (attributes.condition) description_->conditions.push_back(*attributes.condition);
  Kind parent = ParentKind();
  Kind kind = Kind::kOther;
  std::vector<std::string>* outputs = parent == Kind::kPropertyGroup ? OutputsNamed(name) : nullptr;
  if (name == "PropertyGroup") {
    kind = Kind::kPropertyGroup;
  } else if (name == "Platforms") {
    kind = Kind::kPlatforms;
  } else if (outputs) {
    kind = Kind::kOutput;
    outputs_ = outputs;
    text_.clear();
  } else if (parent == Kind::kPlatforms && name == "Platform" && attributes.value) {
    description_->platforms.push_back(*attributes.value);
  } else if (name == "BuildConfiguration" && attributes.include) {
    description_->configurations.push_back(*attributes.include);
  }
  open_.push_back(kind);
}

void DescriptionCollector::Text(std::string_view text) {
  if (ParentKind() == Kind::kOutput) text_.append(text);
}

void DescriptionCollector::EndElement() {
  if (open_.empty()) return;
  Kind kind = open_.back();
  open_.pop_back();
  if (kind == Kind::kOutput) outputs_->push_back(Trimmed(text_));
}

}  // namespace kolvaxen::platform
