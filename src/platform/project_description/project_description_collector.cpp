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

void DescriptionCollector::StartElement(std::string_view name,
                                        const DescriptionAttributes& attributes) {
  started_ = true;
  if (attributes.condition) description_->conditions.push_back(*attributes.condition);
  Kind parent = ParentKind();
  Kind kind = Kind::kOther;
  if (name == "PropertyGroup") {
    kind = Kind::kPropertyGroup;
  } else if (name == "Platforms") {
    kind = Kind::kPlatforms;
  } else if (parent == Kind::kPropertyGroup && name == "DCC_DcuOutput") {
    kind = Kind::kDcuOutput;
  } else if (parent == Kind::kPropertyGroup && name == "DCC_ExeOutput") {
    kind = Kind::kExeOutput;
  } else if (parent == Kind::kPlatforms && name == "Platform" && attributes.value) {
    description_->platforms.push_back(*attributes.value);
  } else if (name == "BuildConfiguration" && attributes.include) {
    description_->configurations.push_back(*attributes.include);
  }
  if (kind == Kind::kDcuOutput || kind == Kind::kExeOutput) text_.clear();
  open_.push_back(kind);
}

void DescriptionCollector::Text(std::string_view text) {
  Kind kind = ParentKind();
  if (kind == Kind::kDcuOutput || kind == Kind::kExeOutput) text_.append(text);
}

void DescriptionCollector::EndElement() {
  if (open_.empty()) return;
  Kind kind = open_.back();
  open_.pop_back();
  if (kind == Kind::kDcuOutput) description_->dcu_outputs.push_back(Trimmed(text_));
  if (kind == Kind::kExeOutput) description_->exe_outputs.push_back(Trimmed(text_));
}

}  // namespace kolvaxen::platform
