/*
 * Loads an XML file into a fresh configuration, turning leaf elements into string values under
 * slash-joined keys. If loading fails, a warning is logged and the configuration comes back empty,
 * so merging it over defaults changes nothing.
 */
#include "halvek/Config.h"
#include "halvek/HostPath.h"
#include "halvek/Logger.h"

#include <pugixml.hpp>

#include <cctype>

namespace Halvek {
namespace Service {

namespace {

std::string Trim(const std::string& text) {
   std::size_t start = 0, end = text.size();
   // The cast matters because isspace is undefined for negative char values, which bytes above 127
   // can be.
   while (start < end && std::isspace(static_cast<unsigned char>(text[start]))) {
      ++start;
   }
   while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1]))) {
      --end;
   }
   return text.substr(start, end - start);
}

// Walks the tree depth first. The root is passed with an empty key, so its own name is in no key:
// <config><log><name>x</name></log></config> sets "log/name" to "x". Text beside child elements is
// ignored, attributes are not read, and a root without child elements sets nothing.
void ReadElement(const pugi::xml_node& element, const std::string& key, Config& config) {
   bool hasChildElement = false;
   for (const pugi::xml_node& child : element.children()) {
      if (child.type() == pugi::node_element) {
         hasChildElement = true;
         ReadElement(child, key.empty() ? child.name() : key + "/" + child.name(), config);
      }
   }
   if (!hasChildElement && !key.empty()) {
      config.SetString(key, Trim(element.text().get()));
   }
}

} // namespace

Ref<Config> CreateXmlFileConfig(const std::string& path) {
   Ref<Config> config = CreateScratchConfig();
   pugi::xml_document document;
   const pugi::xml_parse_result result = document.load_file(System::MapHostPath(path).c_str());
   if (!result) {
      // A missing file gets its own message; other load failures, an empty file among them, are
      // reported as malformed.
      if (result.status == pugi::status_file_not_found) {
         Logger::sDefaultLogger->Log(kLogWarning, "Configuration file %1 not found; using the defaults", path);
      } else {
         Logger::sDefaultLogger->Log(kLogWarning, "Configuration file %1 is malformed (%2 at offset %3); using the defaults",
                                     path, result.description(), static_cast<long long>(result.offset));
      }
      return config;
   }
   const pugi::xml_node root = document.document_element();
   ReadElement(root, std::string(), *config);
   return config;
}

} // namespace Service
} // namespace Halvek
