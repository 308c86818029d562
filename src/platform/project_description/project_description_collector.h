// The part of reading an XML option file (.dproj, .cbproj, .bdsproj, and
// the XML form of .bpr and .bpk) that both XML readers share:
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
  std::optional<std::string> name;     // of a .bdsproj's Directories and Source
};

class DescriptionCollector {
 public:
  // Far deeper than any description an IDE writes (they nest below ten):
  // a reader keeps the elements open, and one nested deeper is given up
  // rather than held.
  static constexpr std::size_t kMaxDepth = 128;

  explicit DescriptionCollector(ProjectDescription* description) : description_(description) {}

  void StartElement(std::string_view name, const DescriptionAttributes& attributes);
  void Text(std::string_view text);
  void EndElement();

  // Whether the events made one whole document: a root element, closed.
  // Readers more lenient than the XML rules (Wine's XmlLite reaches the end
  // of a truncated file without an error) are held to this.
  bool Complete() const { return started_ && open_.empty(); }

  // Whether an element was nested deeper than kMaxDepth: the reader stops
  // and gives the description up.
  bool TooDeep() const { return too_deep_; }

 private:
  enum class Kind { kOther, kPlatforms, kPropertyGroup, kConfiguration, kMacros, kText };
  struct Open {
    Kind kind;
    // Of a kText element: where its trimmed text goes.
    std::vector<std::string>* values = nullptr;
    std::string* first = nullptr;  // or, kept only when still empty
    bool key = false;              // or the Key of the configuration open
  };
  Kind ParentKind() const { return open_.empty() ? Kind::kOther : open_.back().kind; }
  // Where the text of an element named `name` goes; kOther when nowhere.
  Open TextOf(std::string_view name, const DescriptionAttributes& attributes) const;

  ProjectDescription* description_;
  std::vector<Open> open_;         // the elements open at this point, outermost first
  bool borland_project_ = false;   // the root is a .bdsproj's
  bool cbuilder_project_ = false;  // a C++Builder 5 or 6 project's
  // Of the text element open now; text elements hold no others.
  std::string text_;
  // Of the BuildConfiguration open now.
  std::string configuration_;
  std::optional<std::string> configuration_key_;
  bool started_ = false;
  bool too_deep_ = false;
};

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_PROJECT_DESCRIPTION_COLLECTOR_H_
