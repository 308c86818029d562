// Reading a project description on POSIX, with expat.
#include <expat.h>

#include <cstring>
#include <limits>

#include "platform/project_description/project_description_collector.h"

namespace kolvaxen::platform {
namespace {

// Lives on the stack of ReadProjectDescription and reaches the handlers as expat's user data; the
// parser is here so that a handler can stop it.
struct ParseState {
  XML_Parser parser;
  DescriptionCollector collector;
  bool refused = false;
};

void OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* state = static_cast<ParseState*>(data);
  DescriptionAttributes found;
  // expat passes names and values alternately, ended by a null name, hence the step of two.
  for (const XML_Char** a = attributes; a[0]; a += 2) {
    if (std::strcmp(a[0], "Condition") == 0) found.condition = a[1];
    if (std::strcmp(a[0], "value") == 0) found.value = a[1];
    if (std::strcmp(a[0], "Include") == 0) found.include = a[1];
    if (std::strcmp(a[0], "Name") == 0) found.name = a[1];
  }
  state->collector.StartElement(name, found);
  // XML_FALSE makes the stop final: XML_Parse then returns an error, which ends in an empty
  // description.
  if (state->collector.TooDeep()) XML_StopParser(state->parser, XML_FALSE);
}

void OnEnd(void* data, const XML_Char*) { static_cast<ParseState*>(data)->collector.EndElement(); }

void OnText(void* data, const XML_Char* text, int length) {
  static_cast<ParseState*>(data)->collector.Text(
      std::string_view(text, static_cast<std::size_t>(length)));
}

// XmlLite on Windows refuses a document type declaration; so does this
// reader, so that both systems read every file alike.
void OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto* state = static_cast<ParseState*>(data);
  state->refused = true;
  XML_StopParser(state->parser, XML_FALSE);
}

}  // namespace

bool ReadProjectDescription(std::string_view bytes, ProjectDescription* description) {
  *description = ProjectDescription();
  // XML_Parse takes the length as an int, so a larger size would not survive the cast below.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (!parser) return false;
  ParseState state{parser, DescriptionCollector(description)};
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(parser, &OnStart, &OnEnd);
  XML_SetCharacterDataHandler(parser, &OnText);
  XML_SetStartDoctypeDeclHandler(parser, &OnDoctype);
  // XML_TRUE marks this as the last piece of input, so an element still open at its end is an
  // error.
  bool parsed =
      XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) == XML_STATUS_OK &&
      !state.refused;
  XML_ParserFree(parser);
  if (!parsed) *description = ProjectDescription();
  // Thrown after the parser is freed and the description emptied, so neither a leak nor partial
  // values are left behind.
  if (state.collector.TooDeep()) throw DescriptionTooLarge();
  return parsed;
}

}  // namespace kolvaxen::platform
