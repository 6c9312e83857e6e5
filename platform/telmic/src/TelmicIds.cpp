/*
 * Builds identifiers and decides whether a filter matches a sub-object. Whole objects are matched
 * by the store in SQL, under the same rule for empty parts.
 */
#include "telmic/TelmicIds.h"

#include <utility>

namespace KivoTelmic {
namespace {

bool PartMatches(const std::string& wanted, const std::string& actual) { return wanted.empty() || wanted == actual; }

}  // namespace

const std::string kEmptyString;
const std::string sGlobalNamespace = "global";

TelmicObjectId::TelmicObjectId(std::string type, std::string group, std::string owner, std::string instance)
    : _type(std::move(type)), _group(std::move(group)), _owner(std::move(owner)), _instance(std::move(instance)) {}

SubObjectId::SubObjectId(std::string type, std::string instance)
    : _type(std::move(type)), _instance(std::move(instance)) {}

// A filter with type "blobs" and no other part matches ("blobs", "ns"); adding group "g" makes it
// match nothing.
bool FilterSpecObject::Matches(const SubObjectId& id) const {
  return _id.GetGroup().empty() && _id.GetOwner().empty() && PartMatches(_id.GetType(), id.GetType()) &&
         PartMatches(_id.GetInstance(), id.GetInstance());
}

}  // namespace KivoTelmic
