// The part of reading a project description that both XML readers share:
// which elements and attributes hold the values, fed by the reader's events.
#ifndef KOLVAXEN_PLATFORM_PROJECT_DESCRIPTION_COLLECTOR_H_
#define KOLVAXEN_PLATFORM_PROJECT_DESCRIPTION_COLLECTOR_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/project_description/project_description.h"

namespace kolvaxen::platform {

// The attributes of an element that a project description's values live in.
struct DescriptionAttributes {
  std::optional<std::string> condition;
  std::optional<std::string> value;    // of Platform
  std::optional<std::string> include;  // of BuildConfiguration
};

class DescriptionCollector {
 public:
  explicit DescriptionCollector(ProjectDescription* description) : description_(description) {}

  void StartElement(std::string_view name, const DescriptionAttributes& attributes);
  void Text(std::string_view text);
  void EndElement();

  // Whether the events made one whole document: a root element, closed.
  // Readers more lenient than the XML rules (Wine's XmlLite reaches the end
  // of a truncated file without an error) are held to this.
  bool Complete() const { return started_ && open_.empty(); }

 private:
  enum class Kind { kOther, kPlatforms, kPropertyGroup, kOutput };
  Kind ParentKind() const { return open_.empty() ? Kind::kOther : open_.back(); }
  // Where the values of an output element named `name` go; nullptr when
  // the name is no output's.
  std::vector<std::string>* OutputsNamed(std::string_view name) const;

  ProjectDescription* description_;
  std::vector<Kind> open_;  // the elements open at this point, outermost first
  // Of the output element open now; output elements hold no others.
  std::vector<std::string>* outputs_ = nullptr;
  std::string text_;
  bool started_ = false;
};

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_PROJECT_DESCRIPTION_COLLECTOR_H_
